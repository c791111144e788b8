/*
 * Stores a list of coloured runs and draws them wrapped to at most m_maxLines lines, with name
 * runs cut in their middle and the last visible line elided. setRuns stores the runs and clears
 * every cache. laidOut builds one QTextLayout for a given width and appearance and keeps it,
 * cutting names into m_shown as it goes; lineCount, isElided and paintEvent all read through it.
 * lineCount also keeps up to four width-to-count answers, so heightForWidth, which layouts ask
 * again and again, does not lay the text out each time.
 */
#include "report/ui/RunText.h"

#include "kit/AccessibleRoles.h"
#include "look/Appearance.h"
#include "look/ElideText.h"
#include "look/MenuEntry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

RunText::RunText(const QFont& font, int maxLines, QWidget* parent)
    : QWidget(parent), m_font(font), m_maxLines(std::max(maxLines, 1)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag the layout would not ask heightForWidth, and the height would not follow
    // the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Clicks and hover go to the widget beneath; the text never takes them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleRoles::set(*this, QAccessible::StaticText);
}

RunText::~RunText() = default;

void RunText::setRuns(std::vector<hv::CollectorLook::Run> runs) {
    // Equal runs keep every cache, so repeating the same update costs nothing.
    if (runs == m_runs) return;
    m_runs = std::move(runs);
    // Screen readers get the whole text, however it is cut on screen.
    setAccessibleName(text());
    // m_shown starts as an uncut copy; names are cut into it only once laidOut knows a width.
    m_shown = m_runs;
    m_nameCut = false;
    m_laidOut.reset();
    m_lineCounts.clear();
    // The line count may have changed, so the layout has to ask heightForWidth again.
    updateGeometry();
    update();
}

QFont RunText::fontOf(const hv::CollectorLook::Run& run) const {
    QFont font = m_font;
    if (run.semibold) font.setWeight(QFont::DemiBold);
    return font;
}

const QTextLayout& RunText::laidOut(qreal width, bool dark) const {
    if (m_laidOut && m_laidOutWidth == width && m_laidOutDark == dark) return *m_laidOut;
    // A name takes at most what a menu gives it, and never a whole line, so the rest of the text stays.
    const qreal room = std::min(MenuEntry::nameRoom, 0.9 * width);
    m_nameCut = false;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        if (!m_runs[i].name) continue;
        // Each name is cut from its full text in m_runs, not from an earlier cut, so a wider
        // widget shows more of it again.
        m_shown[i].text = ElideText::middle(m_runs[i].text, fontOf(m_runs[i]), room);
        m_nameCut = m_nameCut || m_shown[i].text != m_runs[i].text;
    }
    auto layout = std::make_unique<QTextLayout>(shownText(), m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // Ranges are laid end to end by run length, in the order of m_shown that shownText reads.
    int at = 0;
    for (const hv::CollectorLook::Run& run : m_shown) {
        QTextLayout::FormatRange range;
        range.start = at;
        range.length = int(run.text.size());
        range.format.setFont(fontOf(run));
        range.format.setForeground(run.color.color(dark));
        formats.append(range);
        at += int(run.text.size());
    }
    layout->setFormats(formats);
    // Each line sits one base-font line spacing below the last, whatever the run fonts, so
    // heightForWidth's spacing × count matches the painted height.
    const qreal lineSpacing = QFontMetricsF(m_font).lineSpacing();
    layout->beginLayout();
    qreal y = 0;
    // Every line is created, including those past m_maxLines, so the true count is known to
    // isElided and to the ellipsis in paintEvent.
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += lineSpacing;
    }
    layout->endLayout();
    m_laidOut = std::move(layout);
    m_laidOutWidth = width;
    m_laidOutDark = dark;
    return *m_laidOut;
}

int RunText::lineCount(qreal width) const {
    // Empty text or a width of zero or less still reserves one line.
    if (m_runs.empty() || width <= 0) return 1;
    const auto known = std::find_if(m_lineCounts.begin(), m_lineCounts.end(),
                                    [&](const std::pair<qreal, int>& entry) { return entry.first == width; });
    if (known != m_lineCounts.end()) return known->second;
    const int count = std::clamp(laidOut(width, Appearance::currentIsDark()).lineCount(), 1, m_maxLines);
    // A few widths are asked in turn; a window being resized asks a new one each step.
    if (m_lineCounts.size() >= 4) m_lineCounts.erase(m_lineCounts.begin());
    m_lineCounts.emplace_back(width, count);
    return count;
}

bool RunText::isElided() const {
    if (m_runs.empty()) return false;
    const int lines = laidOut(width(), Appearance::currentIsDark()).lineCount();
    return m_nameCut || lines > m_maxLines;
}

int RunText::heightForWidth(int width) const {
    // For example, a line spacing of 16.4 and three lines give ceil(49.2) = 50.
    return int(std::ceil(QFontMetricsF(m_font).lineSpacing() * lineCount(width)));
}

QSize RunText::sizeHint() const {
    // Before the widget has a width, the hint is measured at 200.
    return {200, heightForWidth(width() > 0 ? width() : 200)};
}

QSize RunText::minimumSizeHint() const {
    return {40, int(std::ceil(QFontMetricsF(m_font).lineSpacing()))};
}

void RunText::paintEvent(QPaintEvent*) {
    if (m_runs.empty()) return;
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal width = this->width();
    const QTextLayout& layout = laidOut(width, dark);
    const int count = layout.lineCount();
    const int shown = std::min(count, m_maxLines);
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        // Lines are drawn as laid out, except the last shown one when further lines were cut off.
        if (i < shown - 1 || count == shown) {
            line.draw(&painter, QPointF(0, 0));
            continue;
        }
        // The last line that fits ends in an ellipsis, in the colour of the run it starts in.
        const hv::CollectorLook::Run* runAt = &m_shown.back();
        int pos = 0;
        for (const hv::CollectorLook::Run& run : m_shown) {
            // pos is where the current run starts in shownText; the first run that reaches past
            // the line's start holds it.
            if (line.textStart() < pos + int(run.text.size())) {
                runAt = &run;
                break;
            }
            pos += int(run.text.size());
        }
        const QFont font = fontOf(*runAt);
        painter.setFont(font);
        painter.setPen(runAt->color.color(dark));
        const QString elided =
            QFontMetricsF(font).elidedText(shownText().mid(line.textStart()), Qt::ElideRight, width);
        painter.drawText(QRectF(0, line.y(), width, line.height()), Qt::AlignLeft | Qt::AlignVCenter, elided);
    }
}
