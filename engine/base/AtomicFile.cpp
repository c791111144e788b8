/*
 * Replaces a file by writing a uniquely named sibling and renaming it into place. The constructor
 * creates the sibling exclusively, write() appends to it, finish() syncs and closes it, and
 * commit() renames it over the destination. The two flags record how far that sequence got, so the
 * destructor removes the sibling only when no rename happened.
 */
#include "base/AtomicFile.h"

#include "base/WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <unistd.h>

namespace hv {

namespace {

[[noreturn]] void throwErrno(const std::string& what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

std::filesystem::path candidateFor(const std::filesystem::path& destination) {
    // Seeded once per thread, so concurrent constructors never share generator state.
    static thread_local std::mt19937 random{std::random_device{}()};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%08X.partial", long(::getpid()), unsigned(random()));
    return destination.string() + suffix;
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path destination) : m_destination(std::move(destination)) {
    // A name another writer took (or left behind) is never reused: try a few random ones.
    for (int attempt = 0;; ++attempt) {
        m_temporary = candidateFor(m_destination);
        m_fd.reset(::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (m_fd) return;
        // Only a name clash is retried, with nine names at most; any other error throws at once.
        if (errno != EEXIST || attempt == 8) throwErrno("cannot create " + m_temporary.string());
    }
}

AtomicFile::~AtomicFile() {
    if (m_committed) return;
    m_fd.reset();
    ::unlink(m_temporary.c_str());
}

void AtomicFile::write(std::string_view bytes) {
    writeAllOrThrow(m_fd.get(), bytes, m_temporary.string());
}

void AtomicFile::finish() {
    if (m_finished) return;
    if (::fsync(m_fd.get()) != 0) throwErrno("cannot write " + m_temporary.string());
    // The descriptor is released first, so the destructor never closes it again, even when close
    // fails.
    if (::close(m_fd.release()) != 0) throwErrno("cannot write " + m_temporary.string());
    m_finished = true;
}

void AtomicFile::commit() {
    finish();
    if (::rename(m_temporary.c_str(), m_destination.c_str()) != 0)
        throwErrno("cannot replace " + m_destination.string());
    // Set before the folder sync, so a later exception cannot make the destructor unlink a name
    // that was already moved.
    m_committed = true;
    const std::filesystem::path folder =
        m_destination.has_parent_path() ? m_destination.parent_path() : std::filesystem::path(".");
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        (void)::fsync(dir.get());
}

void AtomicFile::replace(const std::filesystem::path& destination, std::string_view contents) {
    AtomicFile file(destination);
    file.write(contents);
    file.commit();
}

} // namespace hv
