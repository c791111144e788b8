#pragma once

#include "layout/SegmentKey.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <optional>
#include <unordered_map>

// The highlighted segment's pulse and the fade of segments that lost the highlight. One per chart, living as
// long as the chart; main thread only. Only isAnimating is announced: it stays true while a key is
// highlighted (the pulse never ends) and turns false 0.17 s after the last key left.
class HoverFader : public QObject {
    Q_OBJECT

public:
    // `clock` and `scheduler` must outlive the fader; the settle call is cancelled when it goes away.
    HoverFader(const hv::Clock& clock, hv::Scheduler& scheduler, QObject* parent = nullptr);
    ~HoverFader() override;

    // The highlight moved from `from` to `to` (either may be none): `from` fades from the level it reached,
    // `to` pulses from 0.
    void moveHighlight(std::optional<hv::SegmentKey> from, std::optional<hv::SegmentKey> to);

    // 0 ... 1 at `date` (seconds of the clock): a triangle wave of period 0.8 s for the highlighted key, a
    // linear fade over 0.15 s for a key that left it, else 0.
    [[nodiscard]] double highlightLevel(hv::SegmentKey key, double date) const;

    [[nodiscard]] bool isAnimating() const { return m_isAnimating; }
    [[nodiscard]] std::optional<hv::SegmentKey> activeKey() const;
    // Every key with a level that may be above 0 now: the active one and the leaving ones.
    [[nodiscard]] std::vector<hv::SegmentKey> animatingKeys() const;

signals:
    void isAnimatingChanged();

private:
    struct Mark {
        double level = 0;
        double date = 0;
    };
    void setAnimating(bool animating);

    const hv::Clock& m_clock;
    hv::Scheduler& m_scheduler;
    bool m_isAnimating = false;
    std::optional<std::pair<hv::SegmentKey, double>> m_active;
    std::unordered_map<hv::SegmentKey, Mark> m_leaving;
    hv::ScheduledTask m_settleTask;
};
