#pragma once

#include "platform/ScheduledTask.h"

#include <QAbstractButton>
#include <QPointer>
#include <memory>
#include <optional>

class Tween;

namespace hv {

class AppModel;
class Source;

// The report's quiet note that its result is old: a clock, "Scanned 5 hours ago", "·" and "Rescan" (11 px,
// tertiary text; "Rescan" turns accent under the pointer), a click rescans the source. It shows what
// OutdatedScan::noteText says, looks again every 60 s while on screen (through the app model's clock and
// scheduler) and at once when the source's state, scan date or saved-scan origin or the live-updates
// setting change; it fades in and out. While there is nothing to say it draws nothing and lets the pointer
// and clicks through, and screen readers do not see it. While it shows, Tab reaches it ("Rescan" for screen
// readers, the age as its description) and the keyboard's mark is a line under "Rescan". The model and
// source must outlive it. Main thread only.
class OutdatedNote : public QAbstractButton {
    Q_OBJECT
public:
    OutdatedNote(AppModel& app, std::shared_ptr<Source> source, QWidget* parent = nullptr);
    ~OutdatedNote() override;

    // The age text shown ("Scanned 5 hours ago"), or nothing.
    [[nodiscard]] const std::optional<QString>& text() const { return m_text; }
    [[nodiscard]] bool isShowing() const { return m_text.has_value(); }
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    // The colour of "Rescan" now.
    [[nodiscard]] QColor rescanColor(bool isDark) const;
    // The tick waiting to run; none while off screen.
    [[nodiscard]] const ScheduledTask& tick() const { return m_tick; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    void refresh();
    void scheduleTick();

    QPointer<AppModel> m_app;
    std::shared_ptr<Source> m_source;
    std::optional<QString> m_text;
    QString m_drawn; // the text painted, kept while fading out
    ScheduledTask m_tick;
    Tween* m_opacity;
    bool m_hovered = false;
};

} // namespace hv
