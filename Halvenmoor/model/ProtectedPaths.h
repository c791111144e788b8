#pragma once

#include <set>
#include <string>
#include <vector>

namespace hv {

/// The system and home folders that may not go into the Waste bin. Only the listed folders themselves are
/// protected, not what is inside them, except below a few system prefixes ("/usr/", "/etc/", ...), where
/// everything is; "/usr/local/…" stays the user's. Paths are bytes, compared exactly.
class ProtectedPaths {
public:
    /// The set for the home folder `home`; `userFolders` are the user's XDG folders where they are not the
    /// standard names (Desktop, Documents, ... are always included).
    ProtectedPaths(const std::string& home, const std::vector<std::string>& userFolders);

    /// The set of this user, built on first use (home folder and XDG folders of that moment).
    [[nodiscard]] static const ProtectedPaths& standard();

    /// Whether `path` may not be collected for deletion. One trailing "/" is ignored.
    [[nodiscard]] bool isProtected(std::string path) const;

private:
    std::set<std::string> m_exact;
};

} // namespace hv
