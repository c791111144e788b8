#include "HelperArguments.h"

#include "HelperFailure.h"
#include "base/Utf8.h"

#include <charconv>
#include <limits>

namespace hv {

namespace {

template <typename T>
std::optional<T> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

HelperFailure usageFailure() {
    return HelperFailure(std::string(HelperArguments::usage), HelperFailure::usageStatus);
}

} // namespace

std::optional<uint32_t> parseDecimalUInt32(std::string_view text) {
    return parseDecimal<uint32_t>(text);
}
std::optional<uint64_t> parseDecimalUInt64(std::string_view text) {
    return parseDecimal<uint64_t>(text);
}

HelperArguments HelperArguments::parse(const std::vector<std::string>& args) {
    if (args.size() < 5 || args[1] != "scan") throw usageFailure();
    const auto uid = parseDecimalUInt32(args[3]);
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
        const auto bytes = parseDecimalUInt64(value.substr(eq + 1));
        if (!bytes) throw HelperFailure("bad --fixed value", HelperFailure::usageStatus);
        fixed[std::string(value.substr(0, eq))] = *bytes;
    }
    return fixed;
}

void HelperArguments::checkCaller(uint32_t ownerUid, uint32_t realUid, const char* pkexecUid) {
    // PKEXEC_UID is trusted only when we really are root: an unprivileged caller can set it to anything, but
    // then gains nothing over its own rights anyway, and its real uid is the truth.
    std::optional<uint32_t> caller = realUid;
    if (realUid == 0 && pkexecUid != nullptr) caller = parseDecimalUInt32(pkexecUid);
    if (!caller || *caller != ownerUid)
        throw HelperFailure("owner-uid does not match the calling user", HelperFailure::usageStatus);
}

} // namespace hv
