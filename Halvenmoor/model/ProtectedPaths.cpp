/*
 * Decides which paths may not go into the Waste bin. The constructor fills one set of exact paths
 * from fixed system folders, the home folder with its standard subfolders, and the given user
 * folders. standard() builds that set once for the current user from Qt's standard locations.
 * isProtected matches the whole path against the set, then exempts everything below /usr/local/,
 * then protects anything under a listed prefix.
 */
#include "model/ProtectedPaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <string_view>

namespace hv {

namespace {

constexpr std::string_view systemFolders[] = {
    // The folders every installation protects.
    "/", "/Applications", "/Library", "/System", "/Users", "/Volumes", "/bin", "/cores", "/dev", "/etc",
    "/home", "/opt", "/private", "/private/etc", "/private/tmp", "/private/var", "/sbin", "/tmp", "/usr",
    "/var",
    // Linux system folders and the merged-/usr links.
    "/boot", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/sys", "/run", "/root", "/srv", "/mnt",
    "/media", "/snap", "/var/lib", "/var/log", "/usr/local"};

// Each prefix ends in '/', so it matches only paths below the folder, never the folder itself or a
// sibling such as "/usrx".
constexpr std::string_view protectedPrefixes[] = {
    "/System/",        "/bin/",  "/sbin/", "/usr/",   "/private/var/db/",
    "/Library/Apple/", "/boot/", "/lib/",  "/lib64/", "/etc/",
    "/proc/",          "/sys/",  "/dev/",  "/run/",   "/var/lib/dpkg/"};

// Inside the home folder: the standard user folders, and the configuration, data and cache roots.
constexpr std::string_view homeFolders[] = {"Applications", "Desktop", "Documents", "Downloads", "Library",
                                            "Movies",       "Music",   "Pictures",  "Public",    "Templates",
                                            "Videos",       ".config", ".local",    ".cache"};

// Adds a separator only when one is missing: "/home/u" with "Desktop" gives "/home/u/Desktop",
// while "/" gives "/Desktop".
std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
    return path;
}

} // namespace

ProtectedPaths::ProtectedPaths(const std::string& home, const std::vector<std::string>& userFolders) {
    for (const std::string_view path : systemFolders)
        m_exact.emplace(path);
    if (!home.empty()) {
        m_exact.insert(home);
        for (const std::string_view name : homeFolders)
            m_exact.insert(joined(home, name));
    }
    for (const std::string& folder : userFolders)
        if (!folder.empty()) m_exact.insert(folder);
}

const ProtectedPaths& ProtectedPaths::standard() {
    // A location that Qt reports as empty becomes an empty string, which the constructor skips.
    static const ProtectedPaths paths = [] {
        std::vector<std::string> user;
        for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                    QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation,
                                    QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation})
            user.push_back(QFile::encodeName(QStandardPaths::writableLocation(location)).toStdString());
        return ProtectedPaths(QFile::encodeName(QDir::homePath()).toStdString(), user);
    }();
    return paths;
}

bool ProtectedPaths::isProtected(std::string path) const {
    // The size check keeps "/" intact, while "/usr/" becomes "/usr" and then matches the exact
    // set.
    if (path.size() >= 2 && path.back() == '/') path.pop_back();
    if (m_exact.count(path)) return true;
    // Exact matches are checked before this exemption, so "/usr/local" itself stays protected.
    // "/usr/local/share" is not protected, although the "/usr/" prefix would otherwise catch it.
    if (path.starts_with("/usr/local/")) return false;
    for (const std::string_view prefix : protectedPrefixes)
        if (path.starts_with(prefix)) return true;
    return false;
}

} // namespace hv
