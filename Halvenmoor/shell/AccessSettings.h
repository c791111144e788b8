#pragma once

#include <QWidget>

class QStackedLayout;

namespace hv {

class AccessProbe;
class ShieldBadge;

/// The access tab: whether the app can read every folder (running as root or holding the capability to
/// read any folder) and, when it cannot, how the administrator scan reaches restricted folders. The probe
/// runs when the tab is made and again each time the app becomes active; nothing is stored.
class AccessSettings : public QWidget {
    Q_OBJECT
public:
    /// `probe` must outlive the tab.
    explicit AccessSettings(const AccessProbe& probe, QWidget* parent = nullptr);
    [[nodiscard]] bool isGranted() const { return m_granted; }
    /// Probes again and shows the answer.
    void refresh();

private:
    const AccessProbe& m_probe;
    bool m_granted = false;
    QStackedLayout* m_pages;
};

} // namespace hv
