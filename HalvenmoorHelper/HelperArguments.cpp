#include "HelperArguments.h"

#include "HelperFailure.h"
#include "base/Decimal.h"
#include "base/Utf8.h"

#include <algorithm>
#include <optional>

namespace hv {

namespace {

/// A number on the command line: plain decimal digits, one leading "+" allowed (as shells and scripts write
/// it), nothing else.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return Decimal::parse<T>(text);
}

HelperFailure usageFailure() {
    return HelperFailure(std::string(HelperArguments::usage), HelperFailure::usageStatus);
}

} // namespace

HelperArguments HelperArguments::parse(const std::vector<std::string>& args) {
    if (args.size() < 5 || args[1] != "scan") throw usageFailure();
    const auto uid = parseNumber<uint32_t>(args[3]);
    if (!uid) throw usageFailure();
    HelperArguments result;
    result.outFifo = args[2];
    result.ownerUid = *uid;
    result.pathsFile = args[4];
    result.optionWords.assign(args.begin() + 5, args.end());
    return result;
}

std::map<std::string, uint64_t> HelperArguments::fixedSizes() const {
    std::map<std::string, uint64_t> fixed;
    for (size_t i = 0; i < optionWords.size(); i += 2) {
        const std::string& word = optionWords[i];
        if (word != "--fixed" || i + 1 >= optionWords.size())
            throw HelperFailure("unexpected argument " + Utf8::decodeLossy(word), HelperFailure::usageStatus);
        // Split at the first "=" after any leading ones; both pieces must be non-empty, so "/a==5" leaves the
        // size "=5" and fails.
        std::string_view value = optionWords[i + 1];
        value.remove_prefix(std::min(value.find_first_not_of('='), value.size()));
        const size_t eq = value.find('=');
        if (eq == std::string_view::npos || eq + 1 == value.size())
            throw HelperFailure("bad --fixed value", HelperFailure::usageStatus);
        const auto bytes = parseNumber<uint64_t>(value.substr(eq + 1));
        if (!bytes) throw HelperFailure("bad --fixed value", HelperFailure::usageStatus);
        fixed[std::string(value.substr(0, eq))] = *bytes;
    }
    return fixed;
}

void HelperArguments::checkCaller(uint32_t ownerUid, uint32_t realUid, const char* pkexecUid) {
    // PKEXEC_UID is trusted only when we really are root: an unprivileged caller can set it to anything, but
    // then gains nothing over its own rights anyway, and its real uid is the truth.
    std::optional<uint32_t> caller = realUid;
    if (realUid == 0 && pkexecUid != nullptr) caller = parseNumber<uint32_t>(pkexecUid);
    if (!caller || *caller != ownerUid)
        throw HelperFailure("owner-uid does not match the calling user", HelperFailure::usageStatus);
}

} // namespace hv
