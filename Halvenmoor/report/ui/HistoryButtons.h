#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace hv {

class HistoryButton;
class ReportModel;

// The report toolbar's back and forward buttons side by side in one 76 × 34 capsule (two 34 × 30 buttons,
// 4 px of padding on each side). Back is never disabled and does what ReportHistory::back decides at the
// moment of the click (the sources page at the top of the report); forward is enabled while the report has
// forward history. Right to left the capsule mirrors: back is the right-hand button and its chevron points
// right, forward is on the left pointing left. The keyboard shortcuts live in the window's Go menu
// (AppMenus). The report must outlive the widget or be destroyed first (then the buttons do nothing). Main
// thread only.
class HistoryButtons : public QWidget {
    Q_OBJECT
public:
    HistoryButtons(ReportModel& report, std::function<void()> onSources, QWidget* parent = nullptr);

    [[nodiscard]] HistoryButton* backButton() const { return m_back; }
    [[nodiscard]] HistoryButton* forwardButton() const { return m_forward; }
    // The capsule inside the widget (the rest is room for its shadow).
    [[nodiscard]] QRectF capsuleRect() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void placeButtons();

    QPointer<ReportModel> m_report;
    std::function<void()> m_onSources;
    HistoryButton* m_back;
    HistoryButton* m_forward;
};

} // namespace hv
