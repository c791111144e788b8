#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace hv {

/// One instance per user session: the first process owns a name on the session bus and answers
/// "Activate" by emitting activateRequested(); a later process asks the owner to activate and leaves.
/// Without a session bus every process runs on its own (logged). Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.halvenmoor.Halvenmoor")
public:
    static constexpr const char* defaultServiceName = "org.halvenmoor.Halvenmoor";
    enum class Role {
        primary,   ///< this process owns the name (or there is no bus): it runs the app
        secondary, ///< another process owns the name and was asked to activate
    };

    explicit SingleInstance(QDBusConnection bus,
                            QString serviceName = QString::fromLatin1(defaultServiceName),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Claims the name, or asks its owner to show its window.
    [[nodiscard]] Role claim();

public slots:
    /// Called over the bus by a later launch.
    Q_SCRIPTABLE void Activate();

signals:
    void activateRequested();

private:
    QDBusConnection m_bus;
    QString m_service;
    bool m_owned = false;
};

} // namespace hv
