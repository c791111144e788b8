#include "ShotSheet.h"

#include "look/Appearance.h"
#include "look/Theme.h"
#include "platform/MemoryPreferences.h"
#include "services/ShareContent.h"
#include "services/ShareEffects.h"
#include "services/ui/SharePanel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

struct InertEffects final : hv::ShareEffects {
    void copyText(const QString&) override {}
    void openUrl(const QUrl&) override {}
    bool showMoreMenu(const QString&, const QUrl&) override { return false; }
};

// The share panel as a suggestion and as a share the user asked for.
class ShareSheet final : public QWidget {
public:
    ShareSheet() {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 24, 24, 24);
        row->setSpacing(24);
        auto effects = std::make_shared<InertEffects>();
        row->addWidget(
            new hv::SharePanel(hv::ShareContent::milestone(52'000'000'000), true, preferences, effects), 0,
            Qt::AlignTop);
        row->addWidget(
            new hv::SharePanel(hv::ShareContent::freed(10'700'000'000), false, preferences, effects), 0,
            Qt::AlignTop);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
    }

private:
    hv::MemoryPreferences preferences;
};

} // namespace

std::unique_ptr<QWidget> buildShareSheet() {
    return std::make_unique<ShareSheet>();
}
