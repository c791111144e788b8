#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

/// The helper's command line: `HalvenmoorHelper scan <out-fifo> <owner-uid> <paths-file> [--fixed
/// <path>=<bytes>]...`.
///
/// Parsing is split in two because the checks run in a fixed order: the sub-command and owner-uid first, the
/// caller and the pipe next (see OutputFifo), the `--fixed` options only after that. Every failure is thrown
/// as a HelperFailure carrying the exact message and status.
struct HelperArguments {
    static constexpr std::string_view usage =
        "usage: HalvenmoorHelper scan <out-fifo> <owner-uid> <paths-file> [--fixed <path>=<bytes>]...";

    std::string outFifo;
    uint32_t ownerUid = 0;
    std::string pathsFile;
    /// The arguments from position 5 on, not yet examined.
    std::vector<std::string> optionWords;

    /// Reads the argument list (argument 0 included, never examined). Throws the usage failure (64) for fewer
    /// than five arguments, a sub-command other than "scan", or an owner-uid that is not a decimal number.
    static HelperArguments parse(const std::vector<std::string>& args);

    /// The `--fixed` pairs as a map, a later size for the same path replacing the earlier. Throws
    /// "unexpected argument <word>" (64) for a word that is not "--fixed" or a trailing "--fixed", and
    /// "bad --fixed value" (64) for a value without a non-empty path and a valid size.
    [[nodiscard]] std::map<std::string, uint64_t> fixedSizes() const;

    /// Refuses (64) an owner-uid that is not the user the helper acts for: the uid pkexec recorded in
    /// `pkexecUid` (PKEXEC_UID) when running as root with it set, else the real uid. Without this a user
    /// could have root write into, or read the paths file of, someone else.
    static void checkCaller(uint32_t ownerUid, uint32_t realUid, const char* pkexecUid);
};

} // namespace hv
