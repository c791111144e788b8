#pragma once

#include "look/DynamicColor.h"
#include "services/ShareSites.h"

#include <QString>
#include <optional>
#include <vector>

namespace hv {

/// One destination of a share, as a tile shows it and as performShare carries it out. The list is fixed.
struct ShareTarget {
    /// What the tile draws: characters, or the name of one of our symbols.
    struct Glyph {
        enum class Kind { text, symbol };
        Kind kind = Kind::text;
        QString value;
    };
    /// What a click does: open a web share page, hand over to a desktop service, copy, or the "More…" menu.
    enum class Kind { web, service, copy, more };
    /// The desktop services of the service kind.
    enum class Service { messages, mail };

    QString id;
    QString name;
    Glyph glyph;
    DynamicColor color;
    Kind kind = Kind::copy;
    /// For Kind::web.
    ShareSites::WebService web = ShareSites::WebService::x;
    /// For Kind::service.
    Service service = Service::mail;
    /// The text goes on the clipboard before the web page opens (pages that take only the link).
    bool copiesText = false;
    /// Why the target cannot be used on this system; empty when it can. A tile of an unavailable target is
    /// shown disabled with this as its tooltip.
    QString unavailableReason;

    /// The twelve targets in their fixed order: X, Threads, Bluesky, Facebook, LinkedIn, Reddit, WhatsApp,
    /// Telegram, Messages, Mail, Copy, More….
    [[nodiscard]] static const std::vector<ShareTarget>& all();
    /// The target with this id, or nothing.
    [[nodiscard]] static const ShareTarget* find(const QString& id);

    /// The web page for `content` (web targets only; nothing otherwise or when the address does not parse).
    [[nodiscard]] std::optional<QUrl> webLink(const ShareContent& content) const;
};

} // namespace hv
