#pragma once

#include "report/CollectorLook.h"

#include <QFont>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextLayout;

// Text made of coloured runs (CollectorLook::Run), drawn as plain text: a name run cut in its middle to
// MenuEntry::nameRoom (at most nine tenths of a line), the whole wrapped to at most `maxLines` lines, the
// last one elided. Its height follows its width, so a caption gets the lines it needs instead of being
// squeezed. Colours are resolved with the current appearance at paint time.
class RunText : public QWidget {
    Q_OBJECT

public:
    RunText(const QFont& font, int maxLines, QWidget* parent = nullptr);
    ~RunText() override;

    void setRuns(std::vector<hv::CollectorLook::Run> runs);
    [[nodiscard]] const std::vector<hv::CollectorLook::Run>& runs() const { return m_runs; }
    [[nodiscard]] QString text() const { return hv::CollectorLook::plain(m_runs); }

    // Whether a name is cut, or the text needs more lines than it may take at its present width so that its
    // last line ends in an ellipsis: either way the text is not shown whole.
    [[nodiscard]] bool isElided() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The number of lines the text takes at `width` (at most maxLines).
    [[nodiscard]] int lineCount(qreal width) const;
    [[nodiscard]] QFont fontOf(const hv::CollectorLook::Run& run) const;
    [[nodiscard]] QString shownText() const { return hv::CollectorLook::plain(m_shown); }
    // The runs laid out in lines of `width`, coloured for the given appearance. The last one is kept until
    // the runs change: measuring and painting at the same width lay the text out once.
    [[nodiscard]] const QTextLayout& laidOut(qreal width, bool dark) const;

    QFont m_font;
    int m_maxLines;
    std::vector<hv::CollectorLook::Run> m_runs;
    // The runs as last laid out: names cut for that width.
    mutable std::vector<hv::CollectorLook::Run> m_shown;
    mutable bool m_nameCut = false;
    mutable std::unique_ptr<QTextLayout> m_laidOut;
    mutable qreal m_laidOutWidth = 0;
    mutable bool m_laidOutDark = false;
    // Lines needed per width asked, until the runs change: a layout asks at several widths every pass.
    mutable std::vector<std::pair<qreal, int>> m_lineCounts;
};
