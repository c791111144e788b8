#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace hv {

class ReportView;

/// The HV_PAGE_PROBE hook for end-to-end scripts: while the variable names a file, the report page writes
/// what it shows into it (replaced atomically, private) whenever that changes, looked at every 100 ms. One
/// line per fact, tab-separated, positions in the window's coordinates (logical pixels):
///   source <id>                  nodes <count of the shown tree's nodes>
///   focus <path>                 centre <bytes> <text>          chart <x> <y> (its centre, while shown)
///   segment <ring> <directory|file|smaller|hidden> <path or -> <bytes> <x> <y>   (middle of each segment)
///   legend <row> <path or -> <bytes> <text> <x> <y>                               (middle of each row)
///   bin <x> <y> <items> <phase>  (middle of the card)     empty <x> <y> (the Empty button, when shown)
///   binrow <row> <path> <x> <y>  (rows of the unfolded list)
///   binbox <x> <y> <w> <h>       emptybox <x> <y> <w> <h>   (the card's and the Empty button's rectangles)
///   bintext <title> <caption>    (the panel's texts, names whole)
///   emptied <bytes> <mode>       (after an emptying: what the disk lost, or what moved to the Trash)
///   notice <text>                (while one shows)
///   selected <chart's hover> <legend's hover>   (paths, "smaller:<folder>", "hidden" or -)
///   keyfocus <class> <accessible name or ->     (the widget with the keyboard focus, in the page's window)
/// Nothing is written without the variable. Main thread; owned by the page.
class PageProbe : public QObject {
    Q_OBJECT
public:
    PageProbe(ReportView& page, QString path);

    /// What the page shows now, in the form above.
    [[nodiscard]] QByteArray describe() const;

private:
    void look();

    ReportView& m_page;
    QString m_path;
    QByteArray m_written;
    QTimer* m_timer;
};

} // namespace hv
