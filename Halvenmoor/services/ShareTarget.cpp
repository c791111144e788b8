/*
 * Builds the fixed list of share tiles once and answers lookups over it. The helper factories fill
 * the common fields and then each kind's own fields, and makeAll appends the tiles in order. all()
 * keeps that vector in a function-local static, and find and webLink read from it. Pointers
 * returned by find point into that static, so they stay valid for the rest of the process.
 */
#include "services/ShareTarget.h"

#include "look/Theme.h"

#include <QCoreApplication>

namespace hv {

namespace {

// Passes the same colour as both of dynamicColor's arguments, so the tile looks the same whichever
// one is used.
DynamicColor fixed(uint8_t r, uint8_t g, uint8_t b) {
    const SrgbColor c = SrgbColor::rgb(r, g, b);
    return dynamicColor(c, c);
}

// What every target has; the kind's own fields are the caller's to fill.
ShareTarget target(const char* id, const QString& name, ShareTarget::Glyph glyph, DynamicColor color,
                   ShareTarget::Kind kind) {
    // Fields that belong to one kind (web, service, copiesText, unavailableReason) keep their
    // defaults here; webTarget and makeAll set them afterwards.
    ShareTarget t;
    t.id = QString::fromLatin1(id);
    t.name = name;
    t.glyph = std::move(glyph);
    t.color = color;
    t.kind = kind;
    return t;
}

ShareTarget webTarget(const char* id, const QString& name, ShareTarget::Glyph glyph, DynamicColor color,
                      ShareSites::WebService service, bool copiesText = false) {
    ShareTarget t = target(id, name, std::move(glyph), color, ShareTarget::Kind::web);
    t.web = service;
    // Only two tiles pass true. For those, performShare copies the joined text before opening the
    // page and returns true.
    t.copiesText = copiesText;
    return t;
}

ShareTarget::Glyph text(const QString& s) {
    return {ShareTarget::Glyph::Kind::text, s};
}
ShareTarget::Glyph symbol(const char* name) {
    return {ShareTarget::Glyph::Kind::symbol, QString::fromLatin1(name)};
}

std::vector<ShareTarget> makeAll() {
    using W = ShareSites::WebService;
    std::vector<ShareTarget> list;
    // The push_back order is the order all() returns. find takes the first match, so ids must stay
    // unique.
    list.push_back(
        webTarget("x", QStringLiteral("X"), text(QString::fromUcs4(U"\U0001D54F")), fixed(0, 0, 0), W::x));
    list.push_back(webTarget("threads", QStringLiteral("Threads"), text(QStringLiteral("@")),
                             fixed(0x10, 0x10, 0x10), W::threads));
    list.push_back(webTarget("bluesky", QStringLiteral("Bluesky"), text(QString::fromUcs4(U"\U0001F98B")),
                             fixed(0x11, 0x85, 0xFE), W::bluesky));
    list.push_back(webTarget("facebook", QStringLiteral("Facebook"), text(QStringLiteral("f")),
                             fixed(0x18, 0x77, 0xF2), W::facebook, true));
    list.push_back(webTarget("linkedin", QStringLiteral("LinkedIn"), text(QStringLiteral("in")),
                             fixed(0x0A, 0x66, 0xC2), W::linkedin, true));
    list.push_back(webTarget("reddit", QStringLiteral("Reddit"), text(QStringLiteral("r/")),
                             fixed(0xFF, 0x45, 0x00), W::reddit));
    list.push_back(webTarget("whatsapp", QStringLiteral("WhatsApp"), symbol("phone.fill"),
                             fixed(0x25, 0xD3, 0x66), W::whatsapp));
    list.push_back(webTarget("telegram", QStringLiteral("Telegram"), symbol("paperplane.fill"),
                             fixed(0x22, 0x9E, 0xD9), W::telegram));

    //: Share target: the Messages app
    ShareTarget messages =
        target("messages", QCoreApplication::translate("ShareTarget", "Messages"), symbol("message.fill"),
               fixed(0x34, 0xC7, 0x59), ShareTarget::Kind::service);
    // A service target with a non-empty reason makes performShare return false at once without
    // doing anything.
    messages.service = ShareTarget::Service::messages;
    // Linux desktops have no common messaging service to hand a text to.
    //: Tooltip of a share target the system does not offer
    messages.unavailableReason = QCoreApplication::translate("ShareTarget", "Not available on this system");
    list.push_back(messages);

    //: Share target: the Mail app
    ShareTarget mail = target("mail", QCoreApplication::translate("ShareTarget", "Mail"),
                              symbol("envelope.fill"), fixed(0x34, 0x78, 0xF6), ShareTarget::Kind::service);
    mail.service = ShareTarget::Service::mail;
    // Mail leaves unavailableReason empty, so it stays usable.
    list.push_back(mail);

    //: Share target: copy text and link to the clipboard
    list.push_back(target("copy", QCoreApplication::translate("ShareTarget", "Copy"),
                          symbol("doc.on.doc.fill"), Theme::neutralTile, ShareTarget::Kind::copy));
    //: Share target: a menu of more ways to share
    list.push_back(target("more", QCoreApplication::translate("ShareTarget", "More…"), symbol("ellipsis"),
                          Theme::neutralTile, ShareTarget::Kind::more));
    return list;
}

} // namespace

const std::vector<ShareTarget>& ShareTarget::all() {
    // Built on the first call and never rebuilt, so the names are translated in whatever language
    // is loaded at that moment.
    static const std::vector<ShareTarget> list = makeAll();
    return list;
}

const ShareTarget* ShareTarget::find(const QString& id) {
    for (const ShareTarget& t : all())
        if (t.id == id) return &t;
    return nullptr;
}

std::optional<QUrl> ShareTarget::webLink(const ShareContent& content) const {
    // Non-web kinds still hold the default web enumerator, and this check keeps them from
    // producing that service's page.
    if (kind != Kind::web) return std::nullopt;
    return ShareSites::webLink(web, content);
}

} // namespace hv
