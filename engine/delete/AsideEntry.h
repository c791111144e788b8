#pragma once

#include <sys/stat.h>

#include <string>

namespace hv {

/// An entry of a folder taken out of reach of its name before it is acted on. Removing by name acts on
/// whatever holds the name at that instant, which may be an object a program renamed onto it after the
/// entry was examined (editors and sync tools save that way). So the entry is first renamed, never
/// replacing anything, to a private name in the same folder; what now stands under the private name is
/// the object acted on, and it is checked to be the one examined. Anything else gets its name back.
///
/// An entry still aside when this is destroyed gets its name back too, so that nothing the user has not
/// seen stays under a name of ours.
class AsideEntry {
public:
    /// What take found.
    enum class Taken {
        aside,  ///< the object examined is aside, under privateName()
        gone,   ///< nothing was under the name
        other,  ///< another object held the name: it was given back (see keptAs)
        failed, ///< the rename was refused (error()): the entry is where it was
    };

    AsideEntry() = default;
    ~AsideEntry();
    AsideEntry(AsideEntry&& other) noexcept;
    AsideEntry& operator=(AsideEntry&&) = delete;
    AsideEntry(const AsideEntry&) = delete;
    AsideEntry& operator=(const AsideEntry&) = delete;

    /// Renames `name` in the folder `dirFd` (borrowed: it must outlive this) to a private name there, never
    /// replacing, and reads what stands under it with `mask` (AT_SYMLINK_NOFOLLOW). With `examined`, it
    /// stays aside only when it is the object that describes: the same device, inode number and type, and
    /// where both readings carry one, the same birth time (the change time cannot tell: the rename itself
    /// moves it). Without, it stays aside whatever it is, for the caller to check status() and give back.
    /// On a file system without a never-replacing rename, a plain rename to a private name found free.
    [[nodiscard]] Taken take(int dirFd, const std::string& name, const struct statx* examined, unsigned mask);

    /// The status of the object aside, read under its private name after the rename.
    [[nodiscard]] const struct statx& status() const { return m_status; }
    [[nodiscard]] const std::string& privateName() const { return m_private; }
    /// Why take failed (an errno).
    [[nodiscard]] int error() const { return m_error; }
    /// After `other` or giveBack: the visible name the object was kept under beside its own, because its
    /// own name was taken again meanwhile; empty when it has its own name back.
    [[nodiscard]] const std::string& keptAs() const { return m_keptAs; }

    /// Removes the object aside (unlinkat with `flags`, AT_REMOVEDIR for a folder): 0, or the errno, in
    /// which case it has been given its name back.
    [[nodiscard]] int remove(int flags);
    /// Gives the object aside its name back; see keptAs.
    void giveBack();

    /// Moves the object `fromName` of `fromDir` back to `name` in `toDir`, never replacing: when `name` is
    /// taken, to a visible name beside it ("<name> (kept)", then numbered). Returns the name it got there,
    /// or empty (errno set) when it could not be moved and stays where it was.
    [[nodiscard]] static std::string moveBack(int fromDir, const std::string& fromName, int toDir,
                                              const std::string& name);

    /// Whether `now` is the object `examined` described, as take decides.
    [[nodiscard]] static bool isSameObject(const struct statx& examined, const struct statx& now);

private:
    int m_dirFd = -1;
    std::string m_name;
    std::string m_private;
    std::string m_keptAs;
    struct statx m_status {};
    int m_error = 0;
    bool m_aside = false;
};

} // namespace hv
