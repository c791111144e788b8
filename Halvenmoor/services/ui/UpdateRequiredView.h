#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class PillButton;
class QLabel;

namespace hv {

class AppUpdater;
class AppUpdaterState;

/// The full-window screen shown in place of every page while this version is no longer supported: the app
/// icon, "Update Halvenmoor", why, then one action chosen from the updater's state ("Restart to Update",
/// the download's progress, or "Update Now", which runs the user-initiated check), and a link to the
/// download page as the fallback. Return presses the button shown. Main thread only; the state must
/// outlive the view.
class UpdateRequiredView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        /// "Update Now": the same as the menu's "Check for Updates…".
        std::function<void()> checkForUpdates;
        /// Opens a web page; none: the desktop's browser.
        std::function<void(const QUrl&)> openUrl;
    };

    UpdateRequiredView(AppUpdaterState& state, const QString& installedVersion, const QUrl& downloadPage,
                       Actions actions, QWidget* parent = nullptr);
    /// The screen of the app's updater, with the build's download page.
    explicit UpdateRequiredView(AppUpdater& updater, QWidget* parent = nullptr);

    [[nodiscard]] PillButton* restartButton() const { return m_restart; }
    [[nodiscard]] PillButton* updateNowButton() const { return m_updateNow; }
    [[nodiscard]] QWidget* progressRow() const { return m_progress; }
    [[nodiscard]] QLabel* link() const { return m_link; }
    /// Why the version must be updated: at most 380 wide, as many lines high as that width needs.
    [[nodiscard]] QLabel* explanation() const { return m_explanation; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateChanged();
    void applyColors();
    void pressDefault();

    QPointer<AppUpdaterState> m_state;
    Actions m_actions;
    QUrl m_downloadPage;
    QList<std::pair<QLabel*, int>> m_themed; ///< labels and their Theme colour (index)
    PillButton* m_restart;
    PillButton* m_updateNow;
    QWidget* m_progress;
    QLabel* m_downloadingText;
    QLabel* m_link;
    QLabel* m_explanation;
};

} // namespace hv
