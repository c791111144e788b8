/*
 * Builds every outgoing share address from one product link. linkText and encodedLink are made
 * once on first call and reused, and encodeQueryValue percent-encodes each value. mailLink and
 * webLink join the encoded pairs onto fixed hosts and paths, then parse the result strictly so
 * that nothing is encoded twice.
 */
#include "services/ShareSites.h"

#include "services/ShareContent.h"

#include <QCoreApplication>
#include <QStringList>
#include <utility>
#include <vector>

namespace hv::ShareSites {

namespace {

// The product's site is a build setting (also the updater's download page); each service's share host is
// a setting of ours, changed here only.
constexpr const char* siteAddress = HV_WEBSITE_URL;

const char* host(WebService service) {
    switch (service) {
    case WebService::x:
        return "x.com";
    case WebService::threads:
        return "www.threads.net";
    case WebService::bluesky:
        return "bsky.app";
    case WebService::facebook:
        return "www.facebook.com";
    case WebService::linkedin:
        return "www.linkedin.com";
    case WebService::reddit:
        return "www.reddit.com";
    case WebService::whatsapp:
        return "wa.me";
    case WebService::telegram:
        return "t.me";
    }
    return "";
}

// Made once and shared by every service that takes the link as its own parameter (url or u)
// instead of inside the text.
const QString& encodedLink() {
    static const QString encoded = encodeQueryValue(linkText());
    return encoded;
}

} // namespace

const QUrl& productLink() {
    static const QUrl link(QString::fromLatin1(siteAddress));
    return link;
}

const QString& linkText() {
    static const QString text = productLink().toString();
    return text;
}

// resolved() with an absolute path replaces whatever path the site address has, so the result is
// always "/download/" on the site's host.
QUrl downloadPage() {
    return productLink().resolved(QUrl(QStringLiteral("/download/")));
}

QString encodeQueryValue(const QString& value) {
    // toUtf8 would quietly turn a lone surrogate into "?", which is not the text asked for.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A valid pair is stepped over as a unit. A high surrogate at the end of the string, or
        // one followed by anything but a low surrogate, reaches the isSurrogate test below and
        // empties the whole result, and so does any low surrogate found on its own.
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate()) return {};
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    // Works on UTF-8 bytes, so "é" (0xC3 0xA9) becomes "%C3%A9" and a space becomes "%20", never
    // "+".
    for (const char byte : value.toUtf8()) {
        const auto b = static_cast<unsigned char>(byte);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += QChar(b);
        } else {
            out += QChar('%');
            out += QChar(hex[b >> 4]);
            out += QChar(hex[b & 0xF]);
        }
    }
    return out;
}

QUrl mailLink(const QString& body) {
    //: Email subject when sharing the app
    const QString subject = QCoreApplication::translate("ShareTarget", "Halvenmoor");
    // Both parts go through the same encoder, so an "&" or "=" in the body cannot start a new
    // field, and StrictMode keeps QUrl from encoding the "%XX" sequences again.
    return QUrl(QStringLiteral("mailto:?subject=") + encodeQueryValue(subject) + QStringLiteral("&body=") +
                    encodeQueryValue(body),
                QUrl::StrictMode);
}

std::optional<QUrl> webLink(WebService service, const ShareContent& content) {
    const QString text = content.text();
    const QString withLink = text + QChar(' ') + linkText();
    std::vector<std::pair<const char*, QString>> pairs;
    const char* path = "/";
    switch (service) {
    // Services with a separate url field get the text alone; services with a single text field get
    // the text, a space and the link (withLink).
    case WebService::x:
        path = "/intent/post";
        pairs = {{"text", encodeQueryValue(text)}, {"url", encodedLink()}};
        break;
    case WebService::threads:
        path = "/intent/post";
        pairs = {{"text", encodeQueryValue(withLink)}};
        break;
    case WebService::bluesky:
        path = "/intent/compose";
        pairs = {{"text", encodeQueryValue(withLink)}};
        break;
    case WebService::facebook:
        path = "/sharer/sharer.php";
        pairs = {{"u", encodedLink()}};
        break;
    case WebService::linkedin:
        path = "/sharing/share-offsite/";
        pairs = {{"url", encodedLink()}};
        break;
    case WebService::reddit:
        path = "/submit";
        pairs = {{"url", encodedLink()}, {"title", encodeQueryValue(text)}};
        break;
    case WebService::whatsapp:
        path = "/";
        pairs = {{"text", encodeQueryValue(withLink)}};
        break;
    case WebService::telegram:
        path = "/share/url";
        pairs = {{"url", encodedLink()}, {"text", encodeQueryValue(text)}};
        break;
    }
    QStringList query;
    for (const auto& [key, value] : pairs)
        query << QString::fromLatin1(key) + QChar('=') + value;
    const QString address = QStringLiteral("https://") + QString::fromLatin1(host(service)) +
                            QString::fromLatin1(path) + QChar('?') + query.join(QChar('&'));
    // Strict: the values are already encoded, so the parser must take the text as it stands.
    QUrl url(address, QUrl::StrictMode);
    // The caller then opens no page for this target.
    if (!url.isValid()) return std::nullopt;
    return url;
}

} // namespace hv::ShareSites
