#include "platform/linux/ReplyRelay.h"

#include <QMetaMethod>
#include <QNetworkReply>

namespace hv {

// Forwards four reply signals to the relay's signals of the same names, connecting signal to
// signal by QMetaMethod; the relay is the reply's child.
ReplyRelay::ReplyRelay(QNetworkReply* reply) : QObject(reply) {
    const auto relay = [&](auto replySignal, auto relaySignal) {
        connect(reply, QMetaMethod::fromSignal(replySignal), this, QMetaMethod::fromSignal(relaySignal));
    };
    relay(&QNetworkReply::metaDataChanged, &ReplyRelay::metaDataChanged);
    relay(&QNetworkReply::downloadProgress, &ReplyRelay::downloadProgress);
    relay(&QNetworkReply::readyRead, &ReplyRelay::readyRead);
    relay(&QNetworkReply::finished, &ReplyRelay::finished);
}

} // namespace hv
