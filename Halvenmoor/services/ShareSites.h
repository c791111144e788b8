#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace hv {

struct ShareContent;

/// The addresses every share uses, kept in one place: the product's web site and the share endpoints of the
/// web services. Main thread only (the link and its encoded form are made once, on first use).
namespace ShareSites {

/// The product's home page: the build's web site (scheme and host), no path.
[[nodiscard]] const QUrl& productLink();
/// productLink() as text, exactly as QUrl prints it: the link appended to every shared text.
[[nodiscard]] const QString& linkText();
/// The download page (the site's "/download/").
[[nodiscard]] QUrl downloadPage();

/// Percent-encodes a query value: only A–Z, a–z, 0–9 and "-._~" stay; every other character becomes its
/// UTF-8 bytes as "%XX" (upper-case hex). Unpaired surrogates cannot be encoded: the result is then empty.
[[nodiscard]] QString encodeQueryValue(const QString& value);

/// A mailto: address with the subject "Halvenmoor" and `body`, both encoded like query values.
[[nodiscard]] QUrl mailLink(const QString& body);

/// The web services with a share page.
enum class WebService { x, threads, bluesky, facebook, linkedin, reddit, whatsapp, telegram };

/// The share page of `service` for `content`: "https://" host path "?" key=value pairs joined by "&", every
/// value encoded once. Nothing when the address does not parse.
[[nodiscard]] std::optional<QUrl> webLink(WebService service, const ShareContent& content);

} // namespace ShareSites

} // namespace hv
