#pragma once

#include "kit/GlassCard.h"

#include <functional>
#include <memory>

class PillButton;
class QLabel;

namespace hv {

class HiddenSpaceRows;
class ReportModel;

/// The hidden-space panel's card in place of the legend: the hidden size, its four parts with their sizes
/// (snapshots by count, "…" until listed), and advice on what the rest is. When the last scan left folders
/// unread and the process cannot read everything itself, the advice says so and offers a deep scan;
/// otherwise it explains the space the system keeps. Re-evaluates (and probes access again) whenever a
/// figure it reads changes. Writes nothing to the report.
class HiddenSpaceLegend : public GlassCard {
    Q_OBJECT
public:
    /// `hasFullAccess` answers whether this process can read every folder (none: it cannot).
    HiddenSpaceLegend(std::shared_ptr<ReportModel> report, std::function<bool()> hasFullAccess,
                      QWidget* parent = nullptr);

    /// What the deep-scan button does (the page starts an administrator scan of the source); without it the
    /// button is not shown.
    void setOnDeepScan(std::function<void()> action);

    /// Re-reads the report and probes access now.
    void refresh();

    [[nodiscard]] HiddenSpaceRows& rows() const { return *m_rows; }
    [[nodiscard]] bool showsAccessAdvice() const { return m_needsAccess; }
    /// The advice as shown, one text per paragraph.
    [[nodiscard]] QStringList adviceTexts() const;
    [[nodiscard]] PillButton& deepScanButton() const { return *m_button; }

private:
    std::shared_ptr<ReportModel> m_report;
    std::function<bool()> m_hasFullAccess;
    std::function<void()> m_onDeepScan;
    HiddenSpaceRows* m_rows;
    QLabel* m_first;
    QLabel* m_second;
    QWidget* m_buttonBox;
    PillButton* m_button;
    bool m_needsAccess = false;
};

} // namespace hv
