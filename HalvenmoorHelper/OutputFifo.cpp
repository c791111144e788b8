/*
 * Checks the helper's output pipe and opens it for writing. check must come first: it requires an
 * absolute path, a folder owned by ownerUid that neither group nor others may write, and an entry
 * that is itself a FIFO of that owner, then holds it through an O_PATH handle and records its
 * device and inode. openForWriting reopens that held handle and refuses the result unless it is
 * still that same owned FIFO.
 */
#include "OutputFifo.h"
#include "base/ErrnoText.h"

#include "HelperFailure.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace hv {

namespace {

[[noreturn]] void notOwned() {
    throw HelperFailure(OutputFifo::notOwnedMessage, HelperFailure::failureStatus);
}

[[noreturn]] void cannotOpen(int error) {
    throw HelperFailure(std::string("can't open out-fifo: ") + errnoText(error),
                        HelperFailure::failureStatus);
}

bool isOwnedFifo(const struct stat& st, uint32_t ownerUid) {
    return S_ISFIFO(st.st_mode) && st.st_uid == ownerUid;
}

} // namespace

OutputFifo::OutputFifo(UniqueFd handle, uint32_t ownerUid, dev_t device, ino_t inode)
    : m_handle(std::move(handle)), m_ownerUid(ownerUid), m_device(device), m_inode(inode) {}

OutputFifo OutputFifo::check(const std::string& path, uint32_t ownerUid) {
    if (path.empty() || path.front() != '/')
        throw HelperFailure("out-fifo must be absolute", HelperFailure::failureStatus);

    // The pipe is looked up inside its folder's descriptor, so the folder that was checked is the folder
    // used.
    const size_t slash = path.rfind('/');
    // "/p" gives folder "/" and name "p", "/tmp/p" gives "/tmp" and "p"; a trailing slash leaves
    // the name empty, which is refused.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty()) notOwned();
    const UniqueFd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStat {};
    if (!folderFd || ::fstat(folderFd.get(), &folderStat) != 0) notOwned();
    // Anyone else who may write to the folder could swap the pipe between our checks and the caller's reads.
    if (folderStat.st_uid != ownerUid || (folderStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) notOwned();

    struct stat linkStat {};
    // AT_SYMLINK_NOFOLLOW judges a symlink as itself, which is no FIFO and so refused.
    if (::fstatat(folderFd.get(), name.c_str(), &linkStat, AT_SYMLINK_NOFOLLOW) != 0 ||
        !isOwnedFifo(linkStat, ownerUid))
        notOwned();
    UniqueFd handle(::openat(folderFd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat heldStat {};
    // The held entry must be the one just examined, compared by device and inode.
    if (!handle || ::fstat(handle.get(), &heldStat) != 0 || !isOwnedFifo(heldStat, ownerUid) ||
        heldStat.st_dev != linkStat.st_dev || heldStat.st_ino != linkStat.st_ino)
        notOwned();
    return OutputFifo(std::move(handle), ownerUid, heldStat.st_dev, heldStat.st_ino);
}

UniqueFd OutputFifo::openForWriting() const {
    // Opening through the process's own descriptor link reaches the held inode instead of looking
    // the name up again.
    const std::string viaProc = "/proc/self/fd/" + std::to_string(m_handle.get());
    // Non-blocking, so an open with no reader fails with an error instead of waiting for one.
    UniqueFd fd(::open(viaProc.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) cannotOpen(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !isOwnedFifo(st, m_ownerUid) || st.st_dev != m_device ||
        st.st_ino != m_inode)
        notOwned();
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Blocking again for the writes that follow.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) cannotOpen(errno);
    return fd;
}

} // namespace hv
