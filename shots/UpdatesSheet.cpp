#include "ShotSheet.h"

#include "look/Appearance.h"
#include "look/Theme.h"
#include "services/AppUpdaterState.h"
#include "services/ui/RestartToUpdateButton.h"
#include "services/ui/UpdateRequiredView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A fill of a palette colour, in the appearance of the moment.
class Fill final : public QWidget {
public:
    explicit Fill(DynamicColor colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), m_colour.color(Appearance::currentIsDark()));
    }

private:
    DynamicColor m_colour;
};

} // namespace

// The update-required screen in its three states (update now, downloading, ready) and the toolbar's restart
// button, each on the page background.
std::unique_ptr<QWidget> buildUpdatesSheet() {
    auto sheet = std::make_unique<Fill>(Theme::separator);
    auto* column = new QVBoxLayout(sheet.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    const QUrl page(QStringLiteral("https://halvenmoor.org/download/"));
    for (int i = 0; i < 3; ++i) {
        auto* state = new hv::AppUpdaterState(sheet.get());
        if (i == 1) state->setDownloading(QStringLiteral("1.2.0"));
        if (i == 2) state->setReady({QStringLiteral("1.2.0"), [] {}});
        auto* view =
            new hv::UpdateRequiredView(*state, QStringLiteral("1.0.2"), page, {[] {}, [](const QUrl&) {}});
        view->setFixedSize(560, 480);
        row->addWidget(view);
    }
    column->addLayout(row);

    // The restart button as the toolbar shows it, on a strip of the page colour.
    auto* readyState = new hv::AppUpdaterState(sheet.get());
    readyState->setReady({QStringLiteral("1.2.0"), [] {}});
    auto* strip = new Fill(Theme::background);
    strip->setFixedHeight(64);
    auto* buttons = new QHBoxLayout(strip);
    buttons->setContentsMargins(24, 12, 24, 12);
    buttons->addWidget(new hv::RestartToUpdateButton(*readyState));
    buttons->addStretch(1);
    column->addWidget(strip);
    return sheet;
}
