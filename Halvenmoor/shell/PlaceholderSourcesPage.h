#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace hv {

class AppModel;

/// The sources list until the sources page exists: each source's name and state on a card; a click scans
/// it or, once scanned, opens its report. "Scan Folder…" adds a folder.
class PlaceholderSourcesPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderSourcesPage(AppModel& model, QWidget* parent = nullptr);
    /// The rows' texts, one per source in list order (tests).
    [[nodiscard]] QStringList rowTexts() const;

private:
    void rebuildRows();

    QPointer<AppModel> m_model;
    QVBoxLayout* m_rows;
};

} // namespace hv
