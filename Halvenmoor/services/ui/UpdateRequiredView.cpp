/*
 * A full-window screen shown when the installed version is no longer supported, with the app icon,
 * a title, an explanation, one action and a fallback link to the download page. The action follows
 * the updater's state: readyChanged and downloadingChanged both rerun stateChanged, which asks
 * UpdateRequired::screenAction whether Restart to Update, a spinner with the download text, or
 * Update Now is shown. Actions lets the caller supply the update check and the link opening; the
 * AppUpdater constructor wires the check to the updater's controller and leaves link opening to
 * the desktop. Labels are registered in m_themed with a colour role, and applyColors recolours
 * them whenever the scheme changes. Return presses whichever button is shown.
 */
#include "services/ui/UpdateRequiredView.h"

#include "kit/PillButton.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Motion.h"
#include "look/SproutShape.h"
#include "look/Theme.h"
#include "platform/Log.h"
#include "services/AppUpdater.h"
#include "services/UpdateBuildConfig.h"
#include "services/UpdateRequired.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace hv {

namespace {

// Roles are stored as plain ints and mapped back by roleColor, where any value past tertiary
// yields the accent.
enum ColorRole { primary, secondary, tertiary, accent };

DynamicColor roleColor(int role) {
    switch (role) {
    case primary:
        return Theme::primaryText;
    case secondary:
        return Theme::secondaryText;
    case tertiary:
        return Theme::tertiaryText;
    default:
        return Theme::accent;
    }
}

// A small indeterminate spinner: an arc turning once a second (still when animations are off).
class Spinner final : public QWidget {
public:
    // One full turn of 360 takes 1000 ms, and a loop count of -1 repeats it until it is stopped.
    explicit Spinner(QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this)) {
        setFixedSize(16, 16);
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(1000);
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void showEvent(QShowEvent*) override {
        // The animation runs only while the spinner is shown and animations are on; stopping it on
        // hide ends the repaints it drives.
        if (Motion::speedFactor() > 0) m_turn->start();
    }
    void hideEvent(QHideEvent*) override { m_turn->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = Appearance::currentIsDark();
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        QPen track(Theme::track.color(dark), 2);
        painter.setPen(track);
        painter.drawEllipse(box);
        QPen arc(Theme::secondaryText.color(dark), 2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(arc);
        // When the animation is stopped, the arc is drawn at angle 0, so a still spinner shows a
        // fixed arc.
        const double angle =
            m_turn->state() == QAbstractAnimation::Running ? m_turn->currentValue().toDouble() : 0;
        // Qt arc angles are in sixteenths of a degree, counted counter-clockwise from three
        // o'clock. At angle 0 the arc starts at twelve o'clock (90) and sweeps 100° clockwise; at
        // 90 it starts at three o'clock.
        painter.drawArc(box, int((90 - angle) * 16), -100 * 16);
    }

private:
    QVariantAnimation* m_turn;
};

QLabel* makeLabel(const QString& text, const QFont& font) {
    // The label has no parent; the layout it is added to adopts it.
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// The app's icon at 96 × 96; without one (no icon installed, no window icon set) the sprout on a tile.
class AppIconView final : public QWidget {
public:
    explicit AppIconView(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(96, 96);
        // Falls back to the application's window icon when the theme has none; if both are null,
        // paintEvent draws the tile instead.
        m_icon = QIcon::fromTheme(QStringLiteral("org.halvenmoor.Halvenmoor"));
        if (m_icon.isNull()) m_icon = QApplication::windowIcon();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!m_icon.isNull()) {
            m_icon.paint(&painter, rect());
            return;
        }
        const bool dark = Appearance::currentIsDark();
        const QRectF tile = QRectF(rect()).adjusted(4, 4, -4, -4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::iconTile.color(dark));
        // The tile is inset 4 on each side, so 88 × 88, and the 40 × 46 sprout is placed centred
        // on it.
        painter.drawRoundedRect(tile, 20, 20);
        painter.fillPath(SproutShape::path(QRectF(tile.center().x() - 20, tile.center().y() - 23, 40, 46)),
                         Theme::accent.color(dark));
    }

private:
    QIcon m_icon;
};

} // namespace

UpdateRequiredView::UpdateRequiredView(AppUpdater& updater, QWidget* parent)
    : UpdateRequiredView(updater.state(), updater.installedVersion(), UpdateBuildConfig::downloadPageUrl(),
                         Actions{[&updater] { updater.controller().checkForUpdates(); }, {}}, parent) {}

UpdateRequiredView::UpdateRequiredView(AppUpdaterState& state, const QString& installedVersion,
                                       const QUrl& downloadPage, Actions actions, QWidget* parent)
    : QWidget(parent), m_state(&state), m_actions(std::move(actions)), m_downloadPage(downloadPage) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(14);
    layout->addStretch(1);

    layout->addWidget(new AppIconView, 0, Qt::AlignHCenter);

    QLabel* title = makeLabel(tr("Update Halvenmoor"), AppFont::font(24, QFont::Bold));
    // Each label is recorded with its role so applyColors can recolour it on a scheme change.
    m_themed.append({title, primary});
    layout->addWidget(title, 0, Qt::AlignHCenter);

    QLabel* explanation = makeLabel(
        tr("This version (%1) is no longer supported. Install the latest version to keep using Halvenmoor.",
           "Update required screen; placeholder is the installed version, e.g. 1.0.2")
            .arg(UpdateRequired::installedVersion(installedVersion)),
        AppFont::font(13));
    explanation->setWordWrap(true);
    // The cap of 380 is what makes the text wrap instead of widening the column.
    explanation->setMaximumWidth(380);
    m_explanation = explanation;
    m_themed.append({explanation, secondary});
    // Centred between stretches rather than by an alignment flag: a box lays an aligned item out at its size
    // hint, one line high, while here the column asks the row, and the row the label, for the height of the
    // width the label really gets.
    auto* explanationRow = new QHBoxLayout;
    explanationRow->setContentsMargins(0, 0, 0, 0);
    explanationRow->addStretch(1);
    // With stretch 100 against 1 on each side, the label takes nearly all of the row's width, up
    // to its 380 maximum.
    explanationRow->addWidget(explanation, 100);
    explanationRow->addStretch(1);
    layout->addLayout(explanationRow);

    // The action, with its extra 6 above.
    auto* action = new QWidget;
    auto* actionLayout = new QVBoxLayout(action);
    actionLayout->setContentsMargins(0, 6, 0, 0);
    const PillButtonStyle pill{Theme::accent, 34, 22};
    m_restart = new PillButton(tr("Restart to Update"), pill);
    m_updateNow = new PillButton(tr("Update Now"), pill);
    m_progress = new QWidget;
    m_progress->setFixedHeight(34);
    auto* row = new QHBoxLayout(m_progress);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new Spinner(m_progress), 0, Qt::AlignVCenter);
    m_downloadingText = makeLabel(QString(), AppFont::font(13));
    m_downloadingText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_themed.append({m_downloadingText, secondary});
    row->addWidget(m_downloadingText);
    // All three widgets are in the layout; stateChanged keeps exactly one visible.
    for (QWidget* w : {static_cast<QWidget*>(m_restart), static_cast<QWidget*>(m_updateNow), m_progress})
        actionLayout->addWidget(w, 0, Qt::AlignHCenter);
    layout->addWidget(action, 0, Qt::AlignHCenter);

    connect(m_restart, &QAbstractButton::clicked, this, [this] {
        // The ready state or its installNow may be empty by the time of the click, so both are
        // checked before calling.
        if (m_state && m_state->ready() && m_state->ready()->installNow) m_state->ready()->installNow();
    });
    connect(m_updateNow, &QAbstractButton::clicked, this, [this] {
        // With no check action supplied, the click does nothing.
        if (m_actions.checkForUpdates) m_actions.checkForUpdates();
    });

    // The fallback: 3 between its lines, 4 extra above.
    auto* fallback = new QWidget;
    auto* fallbackLayout = new QVBoxLayout(fallback);
    fallbackLayout->setContentsMargins(0, 4, 0, 0);
    fallbackLayout->setSpacing(3);
    QLabel* question = makeLabel(tr("Update not starting?"), AppFont::font(12));
    m_themed.append({question, tertiary});
    // The shown text drops the scheme, the leading "//" and any trailing slash, leaving host and
    // path.
    QString shown = downloadPage.toString(QUrl::RemoveScheme | QUrl::StripTrailingSlash);
    if (shown.startsWith(QLatin1String("//"))) shown = shown.mid(2);
    QFont linkFont = AppFont::font(12);
    linkFont.setUnderline(true);
    m_link = makeLabel(shown, linkFont);
    m_link->setToolTip(tr("Download the latest version from the website"));
    m_link->setCursor(Qt::PointingHandCursor);
    // A plain-text label has no click signal, so eventFilter catches the release on it.
    m_link->installEventFilter(this);
    m_themed.append({m_link, accent});
    fallbackLayout->addWidget(question, 0, Qt::AlignHCenter);
    fallbackLayout->addWidget(m_link, 0, Qt::AlignHCenter);
    layout->addWidget(fallback, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // The view has to accept focus for keyPressEvent to see Return when no child holds the focus.
    setFocusPolicy(Qt::StrongFocus);
    connect(&state, &AppUpdaterState::readyChanged, this, &UpdateRequiredView::stateChanged);
    connect(&state, &AppUpdaterState::downloadingChanged, this, &UpdateRequiredView::stateChanged);
    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, &UpdateRequiredView::applyColors);
    // The signals fire only on changes, so colours and the action are set once here for the
    // initial state.
    applyColors();
    stateChanged();
}

void UpdateRequiredView::stateChanged() {
    // Once m_state is null, the action widgets keep their last visibility.
    if (!m_state) return;
    const UpdateRequired::ScreenAction action =
        UpdateRequired::screenAction(m_state->ready().has_value(), m_state->downloading().has_value());
    m_restart->setVisible(action == UpdateRequired::ScreenAction::restartToUpdate);
    m_progress->setVisible(action == UpdateRequired::ScreenAction::downloading);
    m_updateNow->setVisible(action == UpdateRequired::ScreenAction::updateNow);
    // The download text is updated only while a download is reported; otherwise the old text
    // stays, hidden with the progress row.
    if (m_state->downloading())
        m_downloadingText->setText(
            tr("Downloading Halvenmoor %1…", "Update required screen while the update downloads")
                .arg(*m_state->downloading()));
}

void UpdateRequiredView::pressDefault() {
    // The progress row has no button, so Return does nothing while downloading.
    if (m_restart->isVisible())
        m_restart->click();
    else if (m_updateNow->isVisible())
        m_updateNow->click();
}

void UpdateRequiredView::applyColors() {
    const bool dark = Appearance::currentIsDark();
    for (const auto& [label, role] : m_themed) {
        // WindowText is the palette role a QLabel draws its text with.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, roleColor(role).color(dark));
        label->setPalette(palette);
    }
    // Repaints the background, which paintEvent takes from the current scheme.
    update();
}

void UpdateRequiredView::keyPressEvent(QKeyEvent* event) {
    // Return presses the button shown, wherever the focus is on the screen.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        pressDefault();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool UpdateRequiredView::eventFilter(QObject* watched, QEvent* event) {
    // Acts on the release and returns true, so the label never sees that event.
    if (watched == m_link && event->type() == QEvent::MouseButtonRelease) {
        if (m_actions.openUrl)
            m_actions.openUrl(m_downloadPage);
        else
            QDesktopServices::openUrl(m_downloadPage);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void UpdateRequiredView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rest only logs layout details, so it is skipped unless tracing is on.
    if (!traceEnabled()) return;
    // Once laid out: the explanation's lines as drawn (word-wrapped at the label's width from its top), in
    // the window's coordinates, for scripted runs that check that none is cut.
    QTimer::singleShot(0, this, [this] {
        const QWidget* top = window();
        // The label's rectangle in the top-level window's coordinates.
        const QRect label(m_explanation->mapTo(top, QPoint(0, 0)), m_explanation->size());
        const auto text = [](const QRectF& r) {
            return QStringLiteral("%1,%2,%3,%4")
                .arg(qRound(r.x()))
                .arg(qRound(r.y()))
                .arg(qRound(r.width()))
                .arg(qRound(r.height()));
        };
        QString line = QStringLiteral("explanation: window=%1x%2 label=%3")
                           .arg(top->width())
                           .arg(top->height())
                           .arg(text(label));
        // Lays the same text and font out again at the label's width to get each wrapped line's
        // extent, which the label does not expose.
        QTextLayout layout(m_explanation->text(), m_explanation->font());
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            // Every line gets the full label width and sits directly below the previous one.
            l.setLineWidth(label.width());
            l.setPosition(QPointF(0, y));
            y += l.height();
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine l = layout.lineAt(i);
            // Each line is centred by its natural width: in a 380-wide label, a 300-wide line
            // starts at x = 40.
            const QRectF r((label.width() - l.naturalTextWidth()) / 2, l.y(), l.naturalTextWidth(),
                           l.height());
            line += QStringLiteral(" line=") + text(r.translated(label.topLeft()));
        }
        // The window size, the label's rectangle and every line go out as one log entry under
        // "update".
        hvLog("update", line.toStdString());
    });
}

void UpdateRequiredView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole view is filled with the theme background for the current scheme on every paint.
    painter.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
}

} // namespace hv
