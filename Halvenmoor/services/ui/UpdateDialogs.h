#pragma once

#include "services/UpdateUserDriver.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace hv {

/// The windows of a check the user asked for: checking (Cancel), an update found (Install / Later / Skip),
/// the download, ready to install (restart now or at quit), up to date, and errors with the download page's
/// link. One window at a time, never modal to the app. Main thread only.
class UpdateDialogs final : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    explicit UpdateDialogs(QObject* parent = nullptr);
    ~UpdateDialogs() override;

    void showChecking(std::function<void()> cancel) override;
    void showUpdateFound(const UpdateItem& item, std::function<void(Choice)> reply) override;
    void showDownloading(const UpdateItem& item) override;
    void showReadyToInstall(const UpdateItem& item, std::function<void(bool now)> reply) override;
    void showUpToDate(const QString& installedVersion) override;
    void showError(const QString& message, const QUrl& downloadPage) override;
    void dismiss() override;

    /// The window shown now; null when none.
    [[nodiscard]] QMessageBox* current() const { return m_box; }

private:
    QMessageBox* open(const QString& title, const QString& text);

    QPointer<QMessageBox> m_box;
};

} // namespace hv
