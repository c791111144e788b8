/*
 * Reads the scripted zoom run's text. split() cuts the script into steps, parse() classifies each
 * step by exact match or by its first character, and interval() reads the pause between steps.
 * resolve() walks a step's path down a FileTree, comparing names after NFC normalisation.
 */
#include "report/ZoomSequence.h"

#include "tree/FileTree.h"

#include <QStringList>
#include <charconv>
#include <cmath>

namespace hv {

std::vector<QString> ZoomSequence::split(const QString& script) {
    std::vector<QString> steps;
    for (const QString& step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        steps.push_back(step);
    return steps;
}

std::chrono::milliseconds ZoomSequence::interval(const std::optional<QByteArray>& text) {
    // Both a missing variable and an empty value fall back to the default.
    if (!text || text->isEmpty()) return defaultInterval;
    const char* first = text->constData();
    const char* last = first + text->size();
    // from_chars takes no sign "+", skips no blanks and ignores the locale: the C form only.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') return defaultInterval;
    }
    double seconds = 0;
    const auto [end, error] = std::from_chars(first, last, seconds);
    // "1.5" reads fully and goes on. "1.5s" leaves end before last, so it takes the default, and
    // "inf" parses but is not finite, so it takes the default too.
    if (error != std::errc() || end != last || first == last || !std::isfinite(seconds))
        return defaultInterval;
    // "0" and any negative such as "-3" mean no pause at all.
    if (seconds <= 0) return std::chrono::milliseconds(0);
    // Longer than a day cannot be meant; it would also overflow a timer.
    if (seconds > 86400) return defaultInterval;
    // Rounded to the nearest millisecond: "1.5" gives 1500 ms and "0.0004" gives 0 ms.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

ZoomSequence::Step ZoomSequence::parse(const QString& step) {
    // The exact commands and the "?" prefix are tested before the "+"/"-" prefixes. So "+docs"
    // collects "docs", and "!Home" matches nothing and becomes an open step with that path.
    if (step == QLatin1String("..")) return {Kind::zoomOut, {}};
    if (step == QLatin1String("!quickadmin")) return {Kind::quickAdmin, {}};
    if (step.startsWith(QLatin1Char('?'))) return {Kind::hover, step.mid(1)};
    if (step == QLatin1String("!attention")) return {Kind::attention, {}};
    if (step == QLatin1String("!congrats")) return {Kind::congrats, {}};
    if (step == QLatin1String("!home")) return {Kind::home, {}};
    if (step == QLatin1String("!rescan")) return {Kind::rescan, {}};
    if (step == QLatin1String("!smaller")) return {Kind::smaller, {}};
    if (step == QLatin1String("!hidden")) return {Kind::hidden, {}};
    if (step == QLatin1String("!delete")) return {Kind::empty, {}};
    if (step.startsWith(QLatin1Char('+'))) return {Kind::collect, step.mid(1)};
    if (step.startsWith(QLatin1Char('-'))) return {Kind::uncollect, step.mid(1)};
    return {Kind::open, step};
}

NodeRef ZoomSequence::resolve(const FileTree& tree, NodeRef from, const QString& path) {
    NodeRef current = from;
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString wanted = name.normalized(QString::NormalizationForm_C);
        std::optional<NodeRef> found;
        for (const NodeRef child : tree.children(current)) {
            const std::string bytes = tree.name(child);
            const QString childName = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
            if (childName.normalized(QString::NormalizationForm_C) == wanted) {
                found = child;
                break;
            }
        }
        // A name with no match ends the walk at the deepest node reached. For "a/missing/b", that
        // is the node for "a", or `from` itself when "a" is not found either.
        if (!found) break;
        current = *found;
    }
    return current;
}

} // namespace hv
