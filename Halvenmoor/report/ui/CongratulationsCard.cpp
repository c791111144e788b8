#include "report/ui/CongratulationsCard.h"

#include "base/ByteSize.h"
#include "kit/GlassCard.h"
#include "kit/Glyph.h"
#include "kit/PillButton.h"
#include "kit/RaisedCapsule.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/SproutShape.h"
#include "look/Theme.h"
#include "model/AppModel.h"
#include "services/ShareContent.h"
#include "services/ui/SharePanel.h"
#include "services/ui/SharePopover.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace hv {

namespace {

constexpr int cardRadius = 24;

class Sprout final : public QWidget {
public:
    explicit Sprout(QWidget* parent) : QWidget(parent) { setFixedSize(34, 38); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(SproutShape::path(QRectF(rect())), Theme::accent.color(Appearance::currentIsDark()));
    }
};

// One line of text, centred, its colour resolved when painted.
class Line final : public QWidget {
public:
    Line(QString text, QFont font, DynamicColor color, QWidget* parent)
        : QWidget(parent), m_text(std::move(text)), m_font(std::move(font)), m_color(color) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF m(m_font);
        return {int(std::ceil(m.horizontalAdvance(m_text))), int(std::ceil(m.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(m_font);
        p.setPen(m_color.color(Appearance::currentIsDark()));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QFont m_font;
    DynamicColor m_color;
};

QString messageTemplate() {
    //: Congratulations card; the placeholder is a size like 12.4 GB
    return QObject::tr("You've just freed up %1 on your disk.");
}

// The message: the sentence in secondary text with the amount in bold accent text, as one centred line. The
// amount is read when laid out and painted, so a change of the size units shows at the next update.
class Message final : public QWidget {
public:
    explicit Message(uint64_t bytes, QWidget* parent) : QWidget(parent), m_bytes(bytes) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    [[nodiscard]] QString amount() const { return QString::fromStdString(ByteSize::string(m_bytes)); }
    [[nodiscard]] QString text() const { return messageTemplate().arg(amount()); }
    [[nodiscard]] QSize sizeHint() const override {
        const auto [before, after] = parts();
        const double width = QFontMetricsF(plain()).horizontalAdvance(before + after) +
                             QFontMetricsF(bold()).horizontalAdvance(amount());
        return {int(std::ceil(width)), int(std::ceil(QFontMetricsF(bold()).height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = Appearance::currentIsDark();
        const auto [before, after] = parts();
        const QString value = amount();
        const QFontMetricsF plainMetrics(plain());
        const QFontMetricsF boldMetrics(bold());
        const double total =
            plainMetrics.horizontalAdvance(before + after) + boldMetrics.horizontalAdvance(value);
        double x = (width() - total) / 2;
        const double baseline = (height() + boldMetrics.ascent() - boldMetrics.descent()) / 2;
        QPainter p(this);
        p.setFont(plain());
        p.setPen(Theme::secondaryText.color(dark));
        p.drawText(QPointF(x, baseline), before);
        x += plainMetrics.horizontalAdvance(before);
        p.setFont(bold());
        p.setPen(Theme::accentText.color(dark));
        p.drawText(QPointF(x, baseline), value);
        x += boldMetrics.horizontalAdvance(value);
        p.setFont(plain());
        p.setPen(Theme::secondaryText.color(dark));
        p.drawText(QPointF(x, baseline), after);
    }

private:
    [[nodiscard]] static QFont plain() { return AppFont::font(14); }
    [[nodiscard]] static QFont bold() { return AppFont::font(14, QFont::Bold); }
    [[nodiscard]] static std::pair<QString, QString> parts() {
        const QString pattern = messageTemplate();
        const qsizetype at = pattern.indexOf(QLatin1String("%1"));
        if (at < 0) return {pattern, QString()};
        return {pattern.left(at), pattern.mid(at + 2)};
    }

    uint64_t m_bytes;
};

// "Close": plain text, no bezel.
class CloseText final : public QAbstractButton {
public:
    explicit CloseText(QWidget* parent) : QAbstractButton(parent) {
        //: Button that closes the congratulations card
        setText(tr("Close"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF m(AppFont::font(12));
        return {int(std::ceil(m.horizontalAdvance(text()))) + 8, int(std::ceil(m.height())) + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(AppFont::font(12));
        QColor color = Theme::tertiaryText.color(Appearance::currentIsDark());
        if (isDown()) color.setAlphaF(color.alphaF() * 0.6F);
        p.setPen(color);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

CongratulationsCard::CongratulationsCard(AppModel& model, uint64_t bytes, std::function<void()> dismiss,
                                         QWidget* parent)
    : QWidget(parent), m_model(&model), m_bytes(bytes), m_dismiss(std::move(dismiss)),
      m_card(new GlassCard(cardRadius, false, this)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* overlay = new QVBoxLayout(this);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(m_card, 0, Qt::AlignCenter);

    auto* stack = new QVBoxLayout(m_card);
    stack->setContentsMargins(GlassCard::shadowMargins() + QMargins(48, 32, 48, 32));
    stack->setSpacing(12);
    stack->addWidget(new Sprout(m_card), 0, Qt::AlignHCenter);
    stack->addSpacing(4);
    //: Title of the congratulations card after a large emptying
    stack->addWidget(
        new Line(tr("Nice pruning!"), AppFont::font(24, QFont::Bold), Theme::primaryText, m_card), 0,
        Qt::AlignHCenter);
    m_message = new Message(bytes, m_card);
    stack->addWidget(m_message, 0, Qt::AlignHCenter);
    stack->addSpacing(8);
    //: Share button of the congratulations card
    m_share = new PillButton(tr("Share"), PillButtonStyle{Theme::accent, 30, 14}, m_card);
    m_share->setGlyph(Glyph::Share);
    m_share->setFocusPolicy(Qt::NoFocus);
    // At least 120 wide for the capsule; the widget adds the room of its shadow.
    const QMargins shadow = RaisedCapsule::shadowMargins();
    m_share->setMinimumWidth(std::max(m_share->sizeHint().width(), 120 + shadow.left() + shadow.right()));
    stack->addWidget(m_share, 0, Qt::AlignHCenter);
    stack->addSpacing(2);
    m_close = new CloseText(m_card);
    stack->addWidget(m_close, 0, Qt::AlignHCenter);

    // The keys work wherever the window's focus is (the page beneath takes it when it comes on screen); while
    // the share pop-up is open it has the keys, and Escape closes it first.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    auto* escapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    for (QShortcut* key : {returnKey, enterKey, escapeKey})
        key->setContext(Qt::WindowShortcut);
    connect(returnKey, &QShortcut::activated, m_share, &QAbstractButton::click);
    connect(enterKey, &QShortcut::activated, m_share, &QAbstractButton::click);
    connect(escapeKey, &QShortcut::activated, this, &CongratulationsCard::escape);
    connect(m_share, &QAbstractButton::clicked, this, &CongratulationsCard::share);
    connect(m_close, &QAbstractButton::clicked, this, &CongratulationsCard::requestDismiss);
    connect(&model, &AppModel::sizeUnitsVersionChanged, this, [this] {
        m_message->updateGeometry();
        m_message->update();
    });
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

CongratulationsCard::~CongratulationsCard() {
    delete m_popup;
}

QString CongratulationsCard::messageText() const {
    return static_cast<const Message*>(m_message)->text();
}

QRect CongratulationsCard::cardRect() const {
    return m_card->cardRect().translated(m_card->pos());
}

void CongratulationsCard::share() {
    if (m_popup || m_retired) return;
    auto* popup = new SharePopover(
        new SharePanel(ShareContent::freed(m_bytes), false, *m_model->services().preferences), m_share);
    connect(popup, &SharePopover::closed, this, [this] {
        m_popup = nullptr;
        // Keys come back to the card, so that Escape dismisses it now.
        setFocus();
    });
    m_popup = popup;
    popup->popUp();
}

void CongratulationsCard::escape() {
    if (m_retired) return;
    if (m_popup)
        m_popup->close();
    else
        requestDismiss();
}

void CongratulationsCard::requestDismiss() {
    // The page fades the card out; clicks and keys that land meanwhile must not dismiss it again.
    if (m_dismissed || m_retired) return;
    m_dismissed = true;
    if (m_dismiss) m_dismiss();
}

void CongratulationsCard::retire() {
    if (m_retired) return;
    m_retired = true;
    for (QShortcut* key : findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        key->setEnabled(false);
    if (m_popup) m_popup->close();
}

bool CongratulationsCard::event(QEvent* event) {
    // Return and Escape belong to the card while it is up, before any shortcut of the page beneath.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    // Nothing under the card scrolls or zooms while it is up.
    if (event->type() == QEvent::Wheel) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool CongratulationsCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void CongratulationsCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_share->click();
        return;
    case Qt::Key_Escape:
        escape();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CongratulationsCard::mousePressEvent(QMouseEvent* event) {
    // Presses on the card's face that its children leave arrive here too; only the backdrop counts.
    m_backdropPressed = !cardRect().contains(event->position().toPoint());
    event->accept();
}

void CongratulationsCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool onBackdrop = !cardRect().contains(event->position().toPoint());
    if (m_backdropPressed && onBackdrop && event->button() == Qt::LeftButton) requestDismiss();
    m_backdropPressed = false;
    event->accept();
}

void CongratulationsCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
    setFocus();
}

void CongratulationsCard::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::strongShadow.color(Appearance::currentIsDark()));
}

} // namespace hv
