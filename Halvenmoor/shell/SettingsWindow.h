#pragma once

#include <QWidget>

class QTabWidget;

namespace hv {

class AccessProbe;
class AccessSettings;
class AppModel;
class GeneralSettings;
class ShareSuggestions;
class UpdateService;

/// The Settings window: the General tab and the access tab, 520 px wide, as high as its content. Escape
/// and Ctrl+W close it; a screen reader reads it as a dialog. Everything it refers to must outlive it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(AppModel& model, UpdateService& updater, ShareSuggestions& share, const AccessProbe& probe,
                   QWidget* parent = nullptr);
    [[nodiscard]] QTabWidget* tabs() const { return m_tabs; }
    [[nodiscard]] GeneralSettings* general() const { return m_general; }
    [[nodiscard]] AccessSettings* access() const { return m_access; }

    static constexpr int fixedWidth = 520;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeight();

    QTabWidget* m_tabs;
    GeneralSettings* m_general;
    AccessSettings* m_access;
};

} // namespace hv
