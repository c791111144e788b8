/*
 * Builds the Waste bin panel's look from plain inputs. make computes whether the list is expanded
 * first, then the title and caption through titleFor and captionFor, then picks the button and
 * badge by phase. The caption needs the expanded state because the hover hint appears only while
 * folded. around splits a translated text at its "%1" so the value gets its own colour. noticeRuns
 * splits a notice so the quoted name becomes a run of its own.
 */
#include "report/CollectorLook.h"

#include "base/ByteSize.h"
#include "base/IsolatedName.h"
#include "look/Theme.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace hv {

namespace {

using Case = ReportModel::DeletionPhase::Case;
using Run = CollectorLook::Run;

// Every text is looked up in the "CollectorView" context; a non-negative n selects the plural form
// for "%n" texts, and -1 asks for none.
QString tr(const char* text, const char* comment, int n = -1) {
    return QCoreApplication::translate("CollectorView", text, comment, n);
}

QString sizeText(uint64_t bytes) {
    return QString::fromStdString(ByteSize::string(bytes));
}

// A translated text with "%1" standing for `value`, split so that the value gets its own colour and weight
// wherever the translation puts it.
std::vector<Run> around(const QString& translated, const QString& value, DynamicColor rest,
                        DynamicColor valueColor, bool valueSemibold) {
    std::vector<Run> runs;
    // Only the first "%1" is split. "Freed %1." with "2 GB" gives the runs "Freed ", "2 GB" and
    // "."; a translation with no "%1" becomes one run and the value is not shown.
    const qsizetype at = translated.indexOf(QLatin1String("%1"));
    if (at < 0) return {{translated, rest, false}};
    if (at > 0) runs.push_back({translated.left(at), rest, false});
    runs.push_back({value, valueColor, valueSemibold});
    if (at + 2 < translated.size()) runs.push_back({translated.mid(at + 2), rest, false});
    return runs;
}

std::vector<Run> titleFor(const CollectorLook::Inputs& in) {
    const DynamicColor primary = Theme::primaryText;
    // The finished titles apply only once the bin is empty; with items still in it, the normal
    // title and count are shown.
    const bool empty = in.count == 0;
    switch (in.phase.kind()) {
    case Case::countdown:
        return {{tr("Emptying the Waste bin…", "Waste bin title during the countdown"), primary}};
    case Case::deleting:
        return {{in.phase.mode() == DeletionMode::permanent
                     ? tr("Deleting…", "Waste bin title while deleting for good")
                     : tr("Moving to the Trash…", "Waste bin title while moving to the Trash"),
                 primary}};
    case Case::finished:
        if (!empty) break;
        // No item left its place: not a part of the work was done, whether items failed or were gone.
        if (in.phase.removedNothing())
            return {{tr("Nothing was removed", "Waste bin title after an emptying that removed nothing"),
                     primary}};
        if (in.phase.failures() == 0) return {{tr("Done!", "Waste bin title after emptying"), primary}};
        return {{tr("Partly done", "Waste bin title after emptying with errors"), primary}};
    case Case::idle:
        break;
    }
    std::vector<Run> title{{tr("Waste bin", "Name of the drop area for files to delete"), primary}};
    if (!empty) {
        // The count is clamped because tr's plural argument is an int.
        const int n = int(std::min<std::size_t>(in.count, INT32_MAX));
        title.push_back({QStringLiteral(" · "), Theme::secondaryText});
        title.push_back(
            {tr("%n items", "Number of items in the Waste bin; plural", n), Theme::secondaryText});
    }
    return title;
}

std::vector<Run> captionFor(const CollectorLook::Inputs& in, bool expanded) {
    const DynamicColor secondary = Theme::secondaryText;
    const Run blank{QStringLiteral(" "), secondary};
    const bool empty = in.count == 0;
    // After an emptying the figure freed stays, with the notice after it; elsewhere a notice speaks alone.
    if (in.notice && !(in.phase.kind() == Case::finished && empty))
        return CollectorLook::noticeRuns(*in.notice);
    switch (in.phase.kind()) {
    case Case::deleting:
        return around(tr("%1 to go", "Waste bin while deleting: size left"), sizeText(in.collectedBytes),
                      secondary, secondary, false);
    case Case::countdown: {
        std::vector<Run> runs{
            {tr("Starting in a moment.", "Waste bin caption during the countdown"), secondary}, blank};
        // Permanent deletion is warned of in the danger colour and semibold; moving to the Trash
        // uses ordinary primary text.
        if (in.phase.mode() == DeletionMode::permanent)
            runs.push_back(
                {tr("The files will be deleted forever.", "Waste bin countdown: permanent deletion"),
                 Theme::danger, true});
        else
            runs.push_back(
                {tr("The files will be moved to the Trash.", "Waste bin countdown: moving to the Trash"),
                 Theme::primaryText});
        return runs;
    }
    case Case::finished:
        if (empty) {
            const QString freed = sizeText(in.phase.freed());
            // What moved to the Trash is still on the disk: it was moved, not freed.
            const bool trash = in.phase.mode() == DeletionMode::moveToTrash;
            std::vector<Run> runs;
            // The freed size is shown before the failure count only when something was freed;
            // otherwise the caption reports the failures alone.
            if (in.phase.failures() > 0) {
                if (in.phase.freed() > 0) {
                    runs = around(
                        trash
                            ? tr("Moved %1 to the Trash.",
                                 "Waste bin after emptying into the Trash with errors; placeholder is a size")
                            : tr("Freed %1.", "Waste bin after emptying with errors; placeholder is a size"),
                        freed, secondary, Theme::accentText, true);
                    runs.push_back(blank);
                }
                // failures() is 64-bit, so it is clamped into an int for the plural form.
                const int n = int(std::clamp<int64_t>(in.phase.failures(), 0, INT32_MAX));
                runs.push_back(
                    {tr("%n items couldn't be removed.", "Waste bin after emptying; plural", n), secondary});
            } else if (in.phase.removedNothing() && in.phase.gone() > 0) {
                const int n = int(std::min<int64_t>(in.phase.gone(), INT32_MAX));
                runs.push_back(
                    {tr("%n items were already gone from the disk.",
                        "Waste bin after an emptying that found none of its items on disk; plural", n),
                     secondary});
            } else {
                runs = around(
                    trash ? tr("You've moved %1 to the Trash.",
                               "Waste bin after emptying into the Trash; placeholder is a size")
                          : tr("You've freed up %1.", "Waste bin after emptying; placeholder is a size"),
                    freed, secondary, Theme::accentText, true);
            }
            if (in.notice) {
                runs.push_back(blank);
                for (Run& run : CollectorLook::noticeRuns(*in.notice))
                    runs.push_back(std::move(run));
            }
            return runs;
        }
        break;
    case Case::idle:
        break;
    }
    // Idle, or finished with items still collected: the size to remove, emphasised, plus a hover
    // hint while the list is folded.
    if (!empty) {
        std::vector<Run> runs =
            around(tr("%1 ready to remove.", "Waste bin caption; placeholder is the total size"),
                   sizeText(in.collectedBytes), secondary, Theme::primaryText, true);
        if (!expanded) {
            runs.push_back(blank);
            runs.push_back(
                {tr("Hover to review.", "Waste bin caption: the list unfolds on hover"), secondary});
        }
        return runs;
    }
    // The drop hint replaces the empty caption only while a drag hovers over an empty bin.
    if (in.dropTargeted)
        return {{tr("Release to put it in the Waste bin.", "Waste bin caption while a drag is over it"),
                 secondary}};
    return {{tr("Drop files here. Nothing is removed until you empty it.", "Waste bin caption when empty"),
             secondary}};
}

} // namespace

CollectorLook CollectorLook::make(const Inputs& in) {
    CollectorLook look;
    // This is computed before the caption, which reads it.
    look.expanded = isExpanded(in.hovered, in.count, in.phase);
    look.title = titleFor(in);
    look.caption = captionFor(in, look.expanded);
    switch (in.phase.kind()) {
    case Case::countdown:
        look.button = Button::stop;
        look.badge = Badge::countdown;
        break;
    case Case::deleting:
        look.button = Button::none;
        look.badge = Badge::deleting;
        break;
    case Case::idle:
    case Case::finished:
        // Idle and finished share one look: an Empty button and a filled badge when there are
        // items, otherwise no button and a dashed badge.
        look.button = in.count > 0 ? Button::empty : Button::none;
        look.badge = in.count > 0 ? Badge::filled : Badge::dashed;
        break;
    }
    return look;
}

CollectorLook::Inputs CollectorLook::inputs(const ReportModel& report, bool hovered, bool dropTargeted,
                                            DeletionMode mode) {
    // The fields are in Inputs order; collectedBytes takes bytesToGo, which header describes as
    // the bin's size, or while deleting the size left.
    return {report.deletionPhase(),
            report.collected().size(),
            report.bytesToGo(),
            report.notice(),
            hovered,
            dropTargeted,
            mode};
}

bool CollectorLook::isExpanded(bool hovered, std::size_t count, const ReportModel::DeletionPhase& phase) {
    return hovered && count > 0 && !phase.is(Case::countdown);
}

int CollectorLook::listHeight(std::size_t count) {
    // Rows are capped at 220 / 26 + 1 = 9, which keeps huge counts from overflowing the int
    // product. Three items give 3 × 26 + 16 = 94. Nine give 250, which is then cut to 220.
    const std::size_t rows = std::min<std::size_t>(count, maxListHeight / rowHeight + 1);
    return std::min(int(rows) * rowHeight + 2 * listPadding, maxListHeight);
}

CollectorLook::Countdown CollectorLook::countdownAt(double elapsed) {
    // NaN counts as the start.
    const double v = elapsed > 0 ? std::min(elapsed, 3.0) : 0.0;
    // At 1.2 s, remaining is 1 − 1.2 / 3 = 0.6 and the digit is ceil(1.8) = 2. At 3 s, remaining
    // is 0 and the digit, ceil(0) = 0, is raised to 1.
    return {1.0 - v / 3.0, std::max(int(std::ceil(3.0 - v)), 1)};
}

DynamicColor CollectorLook::rowNameColor(const ReportModel::CollectedItem& item) {
    return item.error ? Theme::warningText : Theme::primaryText;
}

QString CollectorLook::rowTooltip(const ReportModel::CollectedItem& item) {
    // An item's error wins over its path in the tooltip.
    if (item.error) return *item.error;
    return QString::fromUtf8(item.path.data(), qsizetype(item.path.size()));
}

std::vector<Run> CollectorLook::noticeRuns(const QString& notice) {
    // The first opening curly quote and the last closing one bound the name, so quotes inside the
    // name do not cut it short.
    qsizetype open = notice.indexOf(QChar(0x201C));
    qsizetype close = notice.lastIndexOf(QChar(0x201D));
    // No quotes, or nothing between them, leaves the notice as one warning run.
    if (open < 0 || close <= open + 1) return {{notice, Theme::warningText}};
    // The isolates around the name stay around it, whatever the view makes of the name.
    if (close - open > 3 && notice[open + 1] == QChar(firstStrongIsolate) &&
        notice[close - 1] == QChar(popDirectionalIsolate)) {
        ++open;
        --close;
    }
    // Only the middle run sets the name flag, the fourth Run field, so the view may shorten it.
    return {{notice.left(open + 1), Theme::warningText},
            {notice.mid(open + 1, close - open - 1), Theme::warningText, false, true},
            {notice.mid(close), Theme::warningText}};
}

QString CollectorLook::plain(const std::vector<Run>& runs) {
    QString text;
    for (const Run& run : runs)
        text += run.text;
    return text;
}

} // namespace hv
