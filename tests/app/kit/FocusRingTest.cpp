/*
 * Checks, in the dark and then the light appearance, that each kit control shows its focus ring
 * only after a key press while it holds the focus. Each Control row pairs a factory with a point
 * that lies on that control's ring and the colour the ring should have there. The loop builds one
 * control at a time, focuses it, and samples that point three times: after a mouse press, after a
 * key click, and after the focus is cleared. Each sample is compared with the expected colour
 * through distance(). FocusRing::track() is called once, before any control is built.
 */
#include "KitFixture.h"
#include "PixelProbe.h"

#include "kit/FocusRing.h"
#include "kit/PickerSegment.h"
#include "kit/PillButton.h"
#include "kit/SegmentButton.h"
#include "report/ui/HistoryButton.h"
#include "sources/FavoriteStar.h"
#include "sources/ScanFolderTile.h"

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>

using hvtest::pixelAt;

namespace {

// Returns the largest difference over the red, green and blue channels, ignoring alpha; for
// (10,200,30) against (40,190,30) it gives 30. Up to 24 counts as the ring's colour, and above 40
// as clearly something else.
int distance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// One row of the table below; rows that omit the colour expect the plain green ring.
struct Control {
    const char* name;
    std::function<QWidget*()> make;
    // A point on the ring, in the widget's coordinates.
    std::function<QPointF(QWidget&)> onRing;
    // The ring's colour: the green, the colour of text on accent (on the accent fill), or the label's.
    enum class Ring { green, onAccent, label } colour = Ring::green;
};

// Every control gets its ring from the keyboard only: a key press in the app shows it on the focused control,
// in the ring's colour where the ring runs; a mouse press hides it again; a control without the focus shows
// none.
TEST_F(KitTest, FocusRingsShowOnTheFocusedControlWhileTheKeyboardIsInUse) {
    FocusRing::track();
    const Control controls[] = {
        {"pill button", [] { return new PillButton(QStringLiteral("Scan a folder…")); },
         [](QWidget& w) {
             // A point centred across the capsule and one unit below its top edge, where the ring
             // is drawn.
             const QRectF c = static_cast<PillButton&>(w).capsuleRect();
             return QPointF(c.center().x(), c.top() + 1);
         }},
        {"pill button on a tint, the ring in its label's colour inside the edge",
         [] { return new PillButton(QStringLiteral("Empty"), PillButtonStyle{Theme::danger}); },
         [](QWidget& w) {
             const QRectF c = static_cast<PillButton&>(w).capsuleRect();
             return QPointF(c.center().x(), c.top() + 2.5);
         },
         Control::Ring::label},
        {"split button's main part",
         [] {
             auto* b = new SegmentButton({true, false});
             b->setText(QStringLiteral("Scan"));
             return b;
         },
         [](QWidget& w) { return QPointF(w.width() / 2.0, 1); }},
        {"picker segment", [] { return new PickerSegment(QStringLiteral("Dark"), {true, true}); },
         [](QWidget& w) { return QPointF(w.width() / 2.0, 2); }},
        {"chosen picker segment",
         [] {
             auto* s = new PickerSegment(QStringLiteral("Dark"), {true, true});
             s->setChecked(true);
             return s;
         },
         [](QWidget& w) { return QPointF(w.width() / 2.0, 2); }, Control::Ring::onAccent},
        {"history button", [] { return new hv::HistoryButton(Glyph::ChevronLeft); },
         [](QWidget& w) { return QPointF(w.width() / 2.0, 1); }},
        {"favourite star", [] { return new hv::FavoriteStar(false); },
         [](QWidget& w) { return QPointF(w.width() / 2.0, 1); }},
        {"scan-a-folder tile", [] { return new hv::ScanFolderTile; },
         [](QWidget& w) { return QPointF(w.width() / 2.0, 1); }},
    };
    QWidget elsewhere;
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    // Both appearances are run, since the expected ring colour and the painted background depend
    // on which one is current.
    for (const bool dark : {true, false}) {
        setDark(dark);
        for (const Control& c : controls) {
            SCOPED_TRACE(testing::Message() << c.name << (dark ? " dark" : " light"));
            // The unique_ptr deletes each control at the end of its iteration, before the next one
            // is built.
            std::unique_ptr<QWidget> control(c.make());
            control->resize(control->sizeHint());
            // Lets the control be shown, so it can take the focus and be grabbed, without a window
            // appearing on screen.
            control->setAttribute(Qt::WA_DontShowOnScreen);
            control->show();
            // Making the control the active window lets setFocus give it the application's focus,
            // which the hasFocus check below depends on.
            QApplication::setActiveWindow(control.get());
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            // Only the PillButton row uses Ring::label, so the cast is reached only for a
            // PillButton.
            const QColor ring =
                c.colour == Control::Ring::label
                    ? static_cast<PillButton&>(*control).style().labelColor().color(dark)
                    : FocusRing::color(dark, c.colour == Control::Ring::onAccent);
            const QPointF at = c.onRing(*control);

            // The press lands at (-5,-5), outside the control's area, and counts as mouse use
            // before any key has been pressed.
            QTest::mousePress(control.get(), Qt::LeftButton, {}, QPoint(-5, -5));
            const QColor mouse = pixelAt(control->grab().toImage(), at);
            EXPECT_GT(distance(mouse, ring), 40) << "no ring after a click";

            // After a key click reaches the focused control, the pixel must be within 24 of the
            // ring colour. On failure, the message includes what keepPicture returns for the kept
            // grab.
            QTest::keyClick(control.get(), Qt::Key_F20);
            const QImage keyboard = control->grab().toImage();
            EXPECT_LE(distance(pixelAt(keyboard, at), ring), 24)
                << "the ring after a key, " << hvtest::keepPicture(keyboard, QString::fromLatin1(c.name)).toStdString();

            // No mouse press comes in between, so only the loss of focus differs from the previous
            // check.
            control->clearFocus();
            EXPECT_GT(distance(pixelAt(control->grab().toImage(), at), ring), 40) << "no ring without the focus";
        }
    }
}

} // namespace
