#pragma once

#include "report/PathBarContent.h"

#include <QAbstractButton>
#include <functional>
#include <vector>

class QMenu;

namespace hv {

// The path bar's "…": a pull-down menu of the folders folded out of the bar, outermost first, built at the
// moment of the click and shown 4 px below the bar's capsule. Choosing an entry runs `onChoose` with its
// folder. Entry titles are plain text ("&" shows as it is and makes no mnemonic).
class PathCollapseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PathCollapseButton(std::function<void(NodeRef)> onChoose, QWidget* parent = nullptr);

    void setEntries(std::vector<PathBarContent::Crumb> entries);
    [[nodiscard]] const std::vector<PathBarContent::Crumb>& entries() const { return m_entries; }
    // A new menu of the entries (the caller owns it); what a click shows.
    [[nodiscard]] QMenu* makeMenu(QWidget* parent) const;

    [[nodiscard]] static int idealWidth();
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showMenu();

    std::function<void(NodeRef)> m_onChoose;
    std::vector<PathBarContent::Crumb> m_entries;
};

} // namespace hv
