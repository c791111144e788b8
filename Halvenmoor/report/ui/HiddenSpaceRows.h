#pragma once

#include "report/HiddenSpace.h"

#include <QWidget>
#include <vector>

namespace hv {

/// The upper part of the hidden-space legend, painted: the header (dot, "hidden space…", the whole hidden
/// size), one row per part (dot, title, size or snapshot count), and the separator below them. Takes no
/// input.
class HiddenSpaceRows : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;

    explicit HiddenSpaceRows(QWidget* parent = nullptr);

    void setContent(uint64_t hiddenBytes, std::vector<HiddenSpace::Part> parts);
    [[nodiscard]] const std::vector<HiddenSpace::Part>& parts() const { return m_parts; }
    /// The text in a part's value column: the size, or for snapshots the count ("…" while unknown).
    [[nodiscard]] static QString countText(const HiddenSpace::Part& part);

    /// The header's height (without its 12-px bottom padding).
    [[nodiscard]] static double headerHeight();
    /// Row `index`'s rectangle.
    [[nodiscard]] QRectF rowRect(size_t index) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint64_t m_hidden = 0;
    std::vector<HiddenSpace::Part> m_parts;
};

} // namespace hv
