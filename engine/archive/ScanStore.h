#pragma once

#include "archive/SavedScanInfo.h"
#include "archive/TreeArchive.h"
#include "tree/FileTree.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace hv {

/// The folder of saved scans: per scanned root path with key K, "K.json" (its SavedScanInfo, plus the id of
/// the save that wrote it and the archive's record count) and "K.<id>.hvscan" (the tree archive with one
/// entry: a zstd skippable frame holding the stream's size and the save's id, then the stream in 1 MiB zstd
/// frames, each declaring its size and checksum). The description and its archive name each other: one is
/// offered or loaded only with the other. Scans saved before saves had ids ("K.json" without the id beside
/// "K.hvscan") are offered and loaded as they are. Files are written through "….partial" files and a rename.
/// A plain value with no open files or caches; every call works on the folder as it finds it, on the
/// caller's thread. The folder is created 0700 and every file 0600: saved scans list all of a user's files.
///
/// The folder is untrusted as found: it is used only when it is a real folder (not a link) owned by this
/// user, and made 0700 when it was not; a folder of another user is never read or written. Files in it are
/// opened without following links or waiting (O_NOFOLLOW | O_NONBLOCK) and read only when regular, so a
/// link or FIFO named like a saved scan is neither followed nor waited on.
class ScanStore {
public:
    static constexpr int64_t standardReservedFreeSpace = 2'147'483'648;
    static constexpr int64_t bytesPerNode = 48;
    /// Default cap on a saved archive's decompressed size: larger than any archive a tree can be built from.
    static constexpr uint64_t standardMaxArchiveBytes = uint64_t(4) << 30;

    /// A failure of the store itself; other system failures are std::system_error.
    class Error : public std::runtime_error {
    public:
        enum class Kind {
            fileWriteOutOfSpace, ///< the room check failed
            fileWriteUnknown,    ///< renaming the finished archive failed (errorNumber() tells why)
            corrupt,   ///< the archive does not decompress (bad frame, checksum mismatch, cut short)
            tooLarge,  ///< the archive decompresses to more than maxArchiveBytes()
            wrongRoot, ///< the archive holds a tree of another root path
        };
        Error(Kind kind, const std::string& what, int errorNumber = 0);
        [[nodiscard]] Kind kind() const { return m_kind; }
        [[nodiscard]] int errorNumber() const { return m_errorNumber; }

    private:
        Kind m_kind;
        int m_errorNumber;
    };

    /// Bytes the volume holding a path can still give to the user, or nothing when unknown.
    using CapacityProbe = std::function<std::optional<int64_t>(const std::filesystem::path&)>;

    /// A store on `directory`; nothing is touched on disk.
    ScanStore(std::filesystem::path directory, int64_t reservedFreeSpace);

    /// The store at the user's data folder (UserFolders::dataHome()) + appFolder + "Scans", keeping 2 GiB
    /// free. Without a usable home folder its directory is empty: it offers nothing and every save fails.
    [[nodiscard]] static ScanStore standard(const std::string& appFolder = "Halvenmoor");
    /// The store key of a root path: 64-bit FNV-1a of its bytes as 16 lower-case hex digits.
    [[nodiscard]] static std::string key(std::string_view rootPath);
    /// The UUID of the file system that holds `path`: the name in `byUUID` whose block device is the path's
    /// device. Nothing when the path cannot be examined or no device matches.
    [[nodiscard]] static std::optional<std::string>
    volumeUUID(const std::string& path, const std::filesystem::path& byUUID = "/dev/disk/by-uuid");

    /// Whether saving a tree of `nodes` nodes (48 bytes each) still leaves reservedFreeSpace() free on the
    /// volume of the folder (or of its nearest existing ancestor). Unknown capacity counts as room.
    [[nodiscard]] bool hasRoom(uint64_t nodes) const;

    /// Saves `tree` under info.rootPath: takes a snapshot and saves that (call it where the tree may be
    /// read).
    void save(const FileTree& tree, const SavedScanInfo& info) const;
    /// Saves a snapshot holding exactly one entry whose path is info.rootPath (std::invalid_argument
    /// otherwise); for a background thread while the owner goes on changing the tree. Only a save that
    /// completes replaces the root's earlier saved scan: the new archive is written beside the earlier one
    /// under a name of its own, then the new description that names it replaces the earlier description in
    /// one rename. A save stopped at any point (even killed) leaves either the earlier scan or the new one
    /// whole; a completed save removes the root's other archives and the temporary files earlier saves
    /// left. Every failure leaves the earlier scan as it was: Error fileWriteOutOfSpace when the room check
    /// for the snapshot's own record count fails (nothing is written), Error fileWriteUnknown when renaming
    /// a finished file into place fails, std::system_error for other file errors (EPERM when the folder
    /// exists but is not this user's own), std::bad_alloc when memory runs out. `stopped`, when given, is
    /// asked while the archive is written and before it is synced and renamed: once it answers true the save ends
    /// there, leaving the earlier scan as it was, and returns false (a later save replaces this one).
    /// Any thread may make it true. Returns true when the new scan is in place.
    bool save(const TreeArchive::Snapshot& snapshot, const SavedScanInfo& info,
              const std::function<bool()>& stopped = {}) const;

    /// The description of the saved scan of `rootPath` when it can be offered: it decodes, its format is
    /// current, its root path is exactly `rootPath`, the archive it names exists and was written by the
    /// same save, and its volume UUID (when both it and the path's current one are known) matches. Nothing
    /// otherwise.
    [[nodiscard]] std::optional<SavedScanInfo> info(const std::string& rootPath) const;
    /// Reads the saved tree of `rootPath` from the archive its description names, decoding while it
    /// decompresses (the stream is never held whole). The archive must declare its size; that size bounds
    /// every length and count read from it. The tree is built only when it holds no more records than the
    /// description says and fits the memory the process can still take (availableMemory, less what the
    /// load itself needs), both checked before its nodes are allocated. Throws std::system_error when the
    /// folder is refused (EPERM) or the archive cannot be opened (ELOOP for a link, ENODEV for anything but
    /// a regular file), Error corrupt (also for a frame without a declared size, data after it, or an
    /// archive another save wrote) or wrongRoot, TreeArchive::ArchiveError (truncated also for an archive
    /// without entries, tooLarge for a declared size past maxArchiveBytes() and for a tree past the records
    /// or memory above, with a text that says which) and EngineLimitError from building the tree. Runs on
    /// the caller's thread only.
    [[nodiscard]] std::unique_ptr<FileTree> loadTree(const std::string& rootPath) const;
    /// Rewrites the description (still naming the archive it named) when that archive exists; failures are
    /// ignored.
    void updateInfo(const SavedScanInfo& info) const noexcept;
    /// Removes the root's description and archives; failures are ignored.
    void deleteScan(const std::string& rootPath) const noexcept;
    /// Prunes: ".partial" files older than one hour, and every description (with its root's archives) that
    /// does not decode or is dated before `cutoff`. Archives without a description stay. Failures are
    /// ignored.
    void deleteScans(std::chrono::system_clock::time_point cutoff) const noexcept;
    /// Removes every ".hvscan" and ".json" file of the folder; failures are ignored.
    void deleteAll() const noexcept;

    [[nodiscard]] const std::filesystem::path& directory() const { return m_directory; }
    [[nodiscard]] int64_t reservedFreeSpace() const { return m_reservedFreeSpace; }
    void setReservedFreeSpace(int64_t bytes) { m_reservedFreeSpace = bytes; }
    /// Where volume UUIDs are looked up (tests point it at a fixture).
    [[nodiscard]] const std::filesystem::path& uuidDirectory() const { return m_uuidDirectory; }
    void setUUIDDirectory(std::filesystem::path directory) { m_uuidDirectory = std::move(directory); }
    /// Replaces the statvfs capacity query (tests inject a capacity).
    void setCapacityProbe(CapacityProbe probe) { m_capacityProbe = std::move(probe); }
    [[nodiscard]] uint64_t maxArchiveBytes() const { return m_maxArchiveBytes; }
    void setMaxArchiveBytes(uint64_t bytes) { m_maxArchiveBytes = bytes; }

    /// The archive the root's description names; "K.hvscan" when there is no description or it names none.
    [[nodiscard]] std::filesystem::path archivePath(const std::string& rootPath) const;
    [[nodiscard]] std::filesystem::path infoPath(const std::string& rootPath) const;

private:
    std::filesystem::path m_directory;
    int64_t m_reservedFreeSpace;
    std::filesystem::path m_uuidDirectory = "/dev/disk/by-uuid";
    CapacityProbe m_capacityProbe;
    uint64_t m_maxArchiveBytes = standardMaxArchiveBytes;
};

} // namespace hv
