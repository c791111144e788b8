#pragma once

#include "services/RemoteValues.h"

#include <QObject>
#include <QString>

namespace hv {

/// The four remote values behind typed getters with built-in defaults, and the change counter views watch.
///
/// Until remote values are activated (and always when the services are not configured), every getter answers
/// the key's built-in default. Activated values come only from RemoteValues::parse, so each one already has
/// its key's type. Main thread only.
class RemoteSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 version READ version NOTIFY versionChanged)
public:
    using Key = RemoteKey;

    explicit RemoteSettings(QObject* parent = nullptr);

    /// Raised by one each time newly activated values may differ from the ones before; never stored.
    [[nodiscard]] qint64 version() const { return m_version; }
    void raiseVersion();

    /// The key's value as a Boolean: the value itself, a number other than 0, or false for a text.
    [[nodiscard]] bool boolValue(Key key) const;
    /// The key's value as a number: the value itself, 1 or 0 for a Boolean, 0 for a text.
    [[nodiscard]] double doubleValue(Key key) const;
    /// The key's value as a text: the value itself, or empty for a Boolean or a number.
    [[nodiscard]] QString stringValue(Key key) const;

    /// The values activated so far (empty: every key answers its default).
    [[nodiscard]] const RemoteValues& activated() const { return m_activated; }
    /// Replaces the activated values (keys absent from `values` fall back to their defaults). Returns whether
    /// any getter now answers differently. Does not touch `version`: the caller decides what a change means.
    bool activate(RemoteValues values);

signals:
    void versionChanged();

private:
    [[nodiscard]] RemoteValue valueInForce(Key key) const;

    qint64 m_version = 0;
    RemoteValues m_activated;
};

} // namespace hv
