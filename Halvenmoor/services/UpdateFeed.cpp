/*
 * Parses the update feed's JSON with nlohmann's non-throwing parser and keeps only the items that
 * pass readItem's checks, while still counting every listed item. parse refuses the whole feed
 * only when it is too large, is not an object, or has no "items" array. An item that fails a check
 * is dropped without a message. newestAbove then chooses among the kept items by
 * VersionPrecedence.
 */
#include "services/UpdateFeed.h"

#include "services/VersionPrecedence.h"

#include <nlohmann/json.hpp>

namespace hv {

namespace {

// A missing key and a non-string value both read as an empty string, so the later checks treat
// them alike.
QString text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Only a JSON true counts: a missing key, the string "true" or the number 1 all read as false.
bool flag(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<UpdateItem> readItem(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    UpdateItem item;
    item.version = text(object, "version");
    item.displayVersion = text(object, "displayVersion");
    // A missing display version falls back to the version, so {"version":"1.2.0"} is shown as
    // "1.2.0".
    if (item.displayVersion.isEmpty()) item.displayVersion = item.version;
    item.url = QUrl(text(object, "url"), QUrl::StrictMode);
    item.signature = text(object, "signature").toUtf8();
    item.critical = flag(object, "critical");
    item.major = flag(object, "major");
    const QUrl notes(text(object, "releaseNotesURL"), QUrl::StrictMode);
    // A notes URL that is not https is dropped, and the item stays usable without notes.
    if (notes.isValid() && notes.scheme() == QLatin1String("https")) item.releaseNotesUrl = notes;
    const auto length = object.find("length");
    // A missing length, a length of 1.5 or a length given as a string refuses the item.
    if (length == object.end() || !length->is_number_integer()) return std::nullopt;
    item.length = length->get<qint64>();

    if (!UpdateFeed::isSafeVersion(item.version)) return std::nullopt;
    if (!item.url.isValid() || item.url.scheme() != QLatin1String("https") || item.url.host().isEmpty())
        return std::nullopt;
    // An https URL whose path ends in "/" has an empty file name, so the item is dropped.
    if (item.fileName().isEmpty()) return std::nullopt;
    // The length must lie in 1..maxArchiveBytes: 67108864 passes and 67108865 does not.
    if (item.length <= 0 || item.length > UpdateFeed::maxArchiveBytes) return std::nullopt;
    if (item.signature.isEmpty()) return std::nullopt;
    return item;
}

} // namespace

std::optional<UpdateFeed> UpdateFeed::parse(const QByteArray& json, QString* problem) {
    auto refuse = [problem](const char* why) -> std::optional<UpdateFeed> {
        if (problem) *problem = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (json.size() > maxFeedBytes) return refuse("the feed is larger than 1 MiB");
    // Depth is bounded by the size limit and nlohmann's parser is iterative for nesting.
    const nlohmann::json root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    // The final false turns off exceptions, so a syntax error yields a discarded value, which is
    // caught here.
    if (root.is_discarded() || !root.is_object()) return refuse("the feed is not a JSON object");
    const auto items = root.find("items");
    if (items == root.end() || !items->is_array()) return refuse("the feed has no list of items");
    UpdateFeed feed;
    // This is counted before filtering, so listedCount minus items.size() is the number of items
    // dropped.
    feed.listedCount = qsizetype(items->size());
    for (const nlohmann::json& entry : *items)
        if (std::optional<UpdateItem> item = readItem(entry)) feed.items.append(std::move(*item));
    return feed;
}

bool UpdateFeed::isSafeVersion(const QString& version) {
    if (version.isEmpty() || version.size() > 64) return false;
    // A leading "." rules out ".", ".." and hidden names.
    if (version.startsWith(QLatin1Char('.')) || version.startsWith(QLatin1Char('-'))) return false;
    for (const QChar c : version) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                        c == QLatin1Char('_') || c == QLatin1Char('+') || c == QLatin1Char('-');
        if (!ok) return false;
    }
    // The word "current" is refused even though each of its letters passes.
    return version != QLatin1String("current");
}

std::optional<UpdateItem> UpdateFeed::newestAbove(const QString& installedVersion,
                                                  const QString& skippedVersion) const {
    std::optional<UpdateItem> best;
    for (const UpdateItem& item : items) {
        // Only versions strictly newer than the installed one are kept.
        if (!VersionPrecedence::isOlder(installedVersion, item.version)) continue;
        if (!skippedVersion.isEmpty() && item.version == skippedVersion) continue;
        // When two items tie in precedence, the first one listed wins, because a later item
        // replaces best only when it is strictly newer.
        if (!best || VersionPrecedence::isOlder(best->version, item.version)) best = item;
    }
    return best;
}

} // namespace hv
