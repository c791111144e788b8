/*
 * Decides whether the process may read any file: effective uid 0 is enough at once, otherwise the
 * CapEff line of the status text is parsed as a hex mask and checked for the two DAC capability
 * bits. hasFullAccess picks the uid (the fixed one from the test constructor, else geteuid) and
 * reads the file, then hands the text to the static fullAccess, which holds the whole rule.
 */
#include "platform/linux/ProcAccessProbe.h"

#include <QFile>
#include <unistd.h>

namespace hv {

namespace {

// Bit positions in the CapEff mask.
constexpr int capDacOverride = 1;
constexpr int capDacReadSearch = 2;

} // namespace

ProcAccessProbe::ProcAccessProbe(std::string statusPath, uid_t effectiveUid)
    : m_statusPath(std::move(statusPath)), m_fixedUid(true), m_uid(effectiveUid) {}

bool ProcAccessProbe::hasFullAccess() const {
    const uid_t uid = m_fixedUid ? m_uid : ::geteuid();
    if (uid == 0) return true;
    QFile file(QString::fromStdString(m_statusPath));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = file.readAll();
    return fullAccess(uid, std::string_view(text.constData(), size_t(text.size())));
}

bool ProcAccessProbe::fullAccess(uid_t effectiveUid, std::string_view text) {
    if (effectiveUid == 0) return true;
    constexpr std::string_view label = "CapEff:";
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, label.size()) != label) continue;
        line.remove_prefix(label.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Sixteen hex digits fill the 64-bit mask, so an empty or longer value counts as malformed
        // and gives no capability.
        if (line.empty() || line.size() > 16) return false;
        uint64_t mask = 0;
        for (const char c : line) {
            int value;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            else
                return false;
            // Each digit shifts in four bits: "0000000000000004" gives mask 4, bit 2 set, true;
            // "…0001" sets only bit 0, false.
            mask = (mask << 4) | uint64_t(value);
        }
        return (mask >> capDacReadSearch & 1) || (mask >> capDacOverride & 1);
    }
    // Only the first CapEff line decides; text without one gives false.
    return false;
}

} // namespace hv
