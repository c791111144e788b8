// HalvenmoorHelper: scans the paths the app lists, with administrator rights, and streams the trees as one
// archive into the app's named pipe. Every input comes from an unprivileged caller, so each is checked before
// it is used.

#include "HelperArguments.h"
#include "HelperFailure.h"
#include "HelperScan.h"
#include "OutputFifo.h"
#include "PathsFile.h"
#include "base/ErrnoText.h"
#include "base/UniqueFd.h"
#include "base/Utf8.h"
#include "base/WriteAll.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(std::string_view message, int status) {
    std::string line = "HalvenmoorHelper: ";
    line += hv::Utf8::decodeLossy(message);
    line += '\n';
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::exit(status);
}

/// Root must not outlive the app that asked for it. The parent check covers the app ending before prctl.
void endWithParent() {
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        std::_Exit(hv::HelperFailure::failureStatus);
}

/// Writes one chunk completely to the blocking pipe; a failure goes back to the archive writer.
void archiveSink(int fd, std::string_view chunk) {
    if (const int error = hv::writeAll(fd, chunk.data(), chunk.size()))
        throw std::system_error(error, std::generic_category());
}

std::string describe(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return hv::errnoText(system->code().value());
    return error.what();
}

} // namespace

int main(int argc, char** argv) {
    endWithParent();
    // A reader that goes away must give a message and status 1, not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);

    // The order is part of the contract: the caller is checked before anything is read, the pipe before the
    // options and the paths file, and nothing touches the pipe's contents until every scan is done.
    try {
        const std::vector<std::string> args(argv, argv + argc);
        const auto arguments = hv::HelperArguments::parse(args);
        hv::HelperArguments::checkCaller(arguments.ownerUid, ::getuid(), std::getenv("PKEXEC_UID"));
        const auto fifo = hv::OutputFifo::check(arguments.outFifo, arguments.ownerUid);
        const auto fixed = arguments.fixedSizes();
        const auto paths = hv::PathsFile::read(arguments.pathsFile, arguments.ownerUid);

        const auto results = hv::HelperScan::scanAll(paths, fixed);

        hv::UniqueFd out = fifo.openForWriting();
        try {
            results.write([&](std::string_view chunk) { archiveSink(out.get(), chunk); });
        } catch (const std::exception& error) {
            fail("can't write archive: " + describe(error), hv::HelperFailure::failureStatus);
        }
        if (::close(out.release()) != 0)
            fail(std::string("can't write archive: ") + hv::errnoText(errno),
                 hv::HelperFailure::failureStatus);

        std::printf("scanned %zu of %zu paths\n", results.size(), paths.size());
        return 0;
    } catch (const hv::HelperFailure& failure) {
        fail(failure.what(), failure.status());
    } catch (const std::exception& error) {
        fail(error.what(), hv::HelperFailure::failureStatus);
    }
}
