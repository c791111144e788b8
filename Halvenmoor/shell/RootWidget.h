#pragma once

#include "model/AppModel.h"
#include "shell/WindowController.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace hv {

class PageFactory;
class ReportHandle;

/// The whole content of the main window: the page of AppModel::page on the palette's background, or the
/// update screen while an update is required and no deletion runs. Owns the window's controller. When its
/// window first shows, the window is attached, sized once for the page without animation on the next turn
/// of the event loop, and then `afterFirstSizing` runs (the launch hooks). Every later change of page, and
/// on the sources page of the compact-grid flag or of the number of sources, resizes the window with
/// animation. A page is rebuilt when what it shows changes (another page, another source, a new size unit);
/// the old one is deleted later, so no page goes away under its own drag, menu or dialog. A new report of
/// the source on screen is handed to the page shown (PageFactory::showReport), which keeps its view state.
/// The choice is also checked whenever the state of the page's source changes: a source that is being
/// scanned anew holds no tree, so its page stays empty until the new tree is shown; and whenever the model's
/// isDeleting() changes, so that an update screen held back by an emptying comes up when it ends.
/// Main thread only; the model and the factory must outlive it.
class RootWidget : public QWidget {
    Q_OBJECT
public:
    RootWidget(AppModel& model, PageFactory& pages, std::function<bool()> updateRequired,
               std::function<void()> afterFirstSizing, QWidget* parent = nullptr);

    [[nodiscard]] WindowController& windowController() { return m_controller; }
    /// The page shown now; null for an empty page.
    [[nodiscard]] QWidget* page() const { return m_page; }
    /// Checks the page choice again (the update service calls this when its answer may have changed).
    void refreshPage();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct PageKey {
        enum class Kind { empty, updateRequired, sources, report } kind = Kind::empty;
        std::string sourceId;
        const ReportHandle* report = nullptr;
        qint64 sizeUnits = 0;
        friend bool operator==(const PageKey&, const PageKey&) = default;
    };
    [[nodiscard]] PageKey chooseKey() const;
    void sourcesChanged();
    void layoutMayHaveChanged();
    // Follows the state of the source the page is about (none: no source).
    void watchSource(const std::string& id);

    QPointer<AppModel> m_model;
    PageFactory& m_pages;
    std::function<bool()> m_updateRequired;
    std::function<void()> m_afterFirstSizing;
    WindowController m_controller;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_page;
    QPointer<Source> m_watched;
    QMetaObject::Connection m_sourceWatch;
    std::optional<PageKey> m_key;
    bool m_attached = false;
    size_t m_lastCount;
    bool m_lastGrid;
};

} // namespace hv
