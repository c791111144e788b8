#pragma once

#include <QMainWindow>

namespace hv {

class RootWidget;

/// The app's one main window: the menu bar above the root view. Closing it only hides it (it is shown
/// again, the same window, when the app is launched again); `closed` then tells the shell.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    /// Takes ownership of `root`.
    explicit MainWindow(RootWidget* root, QWidget* parent = nullptr);
    [[nodiscard]] RootWidget* root() const { return m_root; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    RootWidget* m_root;
};

} // namespace hv
