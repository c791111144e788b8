#pragma once

#include "services/UpdateItem.h"

#include <QList>
#include <optional>

namespace hv {

/// The update feed: a JSON object {"items": [...]} whose items have "version", "displayVersion", "url",
/// "length", "signature", and optionally "critical", "major" and "releaseNotesURL".
///
/// The feed is untrusted: it only says where to look. Every archive is checked against its signature and
/// the built-in key before it is used. Any thread.
struct UpdateFeed {
    static constexpr qint64 maxFeedBytes = 1024 * 1024;
    /// No archive larger than this is ever downloaded, whatever the feed declares: the app's package is a few
    /// MB, so this leaves it room to grow while bounding what an untrusted feed can make us fetch.
    static constexpr qint64 maxArchiveBytes = 64LL * 1024 * 1024;

    /// The items that are usable (https URLs, a length within the limit, a version safe as a folder name,
    /// a signature); the others are left out.
    QList<UpdateItem> items;
    /// How many items the feed listed, usable or not.
    qsizetype listedCount = 0;

    /// Nothing when `json` is not a feed; `problem` then says why.
    [[nodiscard]] static std::optional<UpdateFeed> parse(const QByteArray& json, QString* problem = nullptr);
    /// Whether `version` may name a folder: 1 to 64 of [A-Za-z0-9._+-], not starting with "." or "-".
    [[nodiscard]] static bool isSafeVersion(const QString& version);

    /// The newest item above `installedVersion` in release order (VersionPrecedence), leaving out
    /// `skippedVersion` when given; nothing when none.
    [[nodiscard]] std::optional<UpdateItem> newestAbove(const QString& installedVersion,
                                                        const QString& skippedVersion = {}) const;
};

} // namespace hv
