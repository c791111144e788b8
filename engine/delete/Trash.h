#pragma once

#include "delete/ItemKind.h"
#include "delete/ObjectStamp.h"
#include "tree/FileIdentity.h"

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace hv {

/// The user's Trash in the freedesktop.org layout that Linux desktops share: the home trash
/// (`<data home>/Trash`) for items on the home trash's file system, and for items on other mounts
/// `$topdir/.Trash/$uid` (only when `.Trash` is a sticky folder, not a link) or else `$topdir/.Trash-$uid`.
/// Every trash holds `files/` (the items) and `info/` (one `<name>.trashinfo` per item). A per-mount trash
/// folder and its `files/` and `info/` are used only when they are real folders of the user's own.
///
/// Items are moved with a rename, never copied: an item that has no usable trash on its own file system stays
/// where it is and the move fails. The last path component is never followed, so a symbolic link is trashed
/// as the link itself.
class Trash {
public:
    /// Why a move failed. The item is where it was. `errorNumber` is the errno behind it, or 0 when there was
    /// none (no usable trash).
    class Error : public std::runtime_error {
    public:
        Error(int errorNumber, const std::string& what)
            : std::runtime_error(what), m_errorNumber(errorNumber) {}
        [[nodiscard]] int errorNumber() const { return m_errorNumber; }

    private:
        int m_errorNumber;
    };

    /// The path leads to another object than the one expected; it was left in place. When it was another
    /// object that a program renamed onto the item's name just as it moved, that object went back to the
    /// item's folder: under the item's name, or when the name was taken again meanwhile, under `keptAs`.
    class Changed : public Error {
    public:
        Changed(int errorNumber, const std::string& what, std::string keptAs = {})
            : Error(errorNumber, what), m_keptAs(std::move(keptAs)) {}
        [[nodiscard]] const std::string& keptAs() const { return m_keptAs; }

    private:
        std::string m_keptAs;
    };

    /// Where a trashed item went.
    struct Entry {
        std::string file; ///< the item's new path, inside a `files/` folder
        std::string info; ///< its `.trashinfo` file
    };

    /// A trash whose home trash lives in `dataHome + "/Trash"`, used by the user `uid` (the `$uid` of the
    /// per-mount trash folders). Nothing is touched until an item is moved.
    Trash(std::string dataHome, uid_t uid);

    /// The current user's trash, in UserFolders::dataHome(); without a usable home folder there is no home
    /// trash (only the per-mount ones).
    [[nodiscard]] static Trash forCurrentUser();

    /// `<data home>/Trash`.
    [[nodiscard]] std::string homeTrashPath() const { return m_dataHome + "/Trash"; }

    /// Moves the item at `path` (bytes, any length; the last component is not followed) into the trash of its
    /// file system under a name that is free in both `files/` and `info/`, and records its original path and
    /// the local deletion time in the matching `.trashinfo`, which is written first (reserving the name) and
    /// removed again when the move fails. Creates missing trash folders (mode 0700). The path recorded is
    /// the parent folder's canonical path (links in it resolved) with the item's name.
    /// With `expected` (and `stamp`), the item is moved only while the path leads to that object of `kind`
    /// (with that very stamp), checked right before the rename.
    /// @throws Trash::Changed when the path leads to another object than `expected`; Trash::Error when the
    ///         item cannot be examined or moved, or no trash on its file system can be used. The item is left
    ///         in place.
    Entry moveToTrash(const std::string& path, const std::optional<FileIdentity>& expected = std::nullopt,
                      ItemKind kind = ItemKind::unknown,
                      const std::optional<ObjectStamp>& stamp = std::nullopt) const;

    /// The same for the entry `name` of the folder open as `parentFd` (borrowed), whose absolute path the
    /// caller has verified as `parentPath`: the item is examined and renamed through that descriptor only,
    /// never through a path, and `parentPath` is recorded as given.
    Entry moveToTrash(int parentFd, const std::string& parentPath, const std::string& name,
                      const std::optional<FileIdentity>& expected, ItemKind kind,
                      const std::optional<ObjectStamp>& stamp) const;

private:
    std::string m_dataHome;
    uid_t m_uid;
};

} // namespace hv
