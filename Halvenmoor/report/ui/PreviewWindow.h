#pragma once

#include "report/PreviewContent.h"
#include "report/PreviewPanel.h"

#include <QWidget>
#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace hv {

class BackgroundPool;

/// The app's preview window: a non-modal tool window above the main window that shows one file, read in the
/// background by PreviewLoader (a picture scaled to fit, the start of a text, or an icon with the name,
/// kind, size and date). It never takes the keyboard from the main window, and its own close button only
/// hides it; once the person has clicked into it, Escape and Space hide it too. QuickLook drives it.
class PreviewWindow final : public QWidget, public PreviewPanel {
    Q_OBJECT
public:
    /// `pool` runs the reads; none: BackgroundPool::interactive().
    explicit PreviewWindow(QWidget* parent = nullptr, BackgroundPool* pool = nullptr);
    /// Leaves QuickLook::shared() without a window when it drove this one.
    ~PreviewWindow() override;

    // ---- PreviewPanel ----
    [[nodiscard]] bool isShown() const override { return isVisible(); }
    /// Brings the window up with the file's name at once and its content once read; a read that ends
    /// after another file was asked for is dropped.
    void showFile(const std::string& path) override;
    void hidePanel() override { hide(); }

    /// Shows `content` now (what a finished read delivers).
    void setContent(PreviewContent content);
    [[nodiscard]] const PreviewContent& content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showImage();
    /// Hides the window for Escape and Space; false for any other key.
    bool closeOnKey(const QKeyEvent* event);

    BackgroundPool* m_pool;
    uint64_t m_generation = 0;
    PreviewContent m_content;
    QStackedWidget* m_pages;
    QLabel* m_image;
    QPlainTextEdit* m_text;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_facts;
};

} // namespace hv
