#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace hv {

class AppModel;

/// The About window: the app icon, name and version line, and a card with the space recovered with the
/// Waste bin since the count began (or a sentence when nothing was). 400 px wide, as high as its content;
/// the total follows the model and the size-unit setting. Escape and Ctrl+W close it; a screen reader reads
/// it as a dialog.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(AppModel& model, QWidget* parent = nullptr);
    [[nodiscard]] QString versionText() const;
    /// The card's texts, top to bottom.
    [[nodiscard]] QStringList cardTexts() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    QPointer<AppModel> m_model;
    QLabel* m_version;
    QLabel* m_total;
    QLabel* m_caption;
    QLabel* m_nothing;
};

} // namespace hv
