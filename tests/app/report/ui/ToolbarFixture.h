#pragma once

#include "kit/KitFixture.h"
#include "report/ReportFixture.h"

#include <QCoreApplication>
#include <QEnterEvent>

namespace hvtest {

// The toolbar's widgets on a report of fakes, in the kit's test appearance (animations at their end).
class ToolbarTest : public KitTest {
protected:
    static void hover(QWidget& w, bool inside) {
        if (inside) {
            const QPointF at = QRectF(w.rect()).center();
            QEnterEvent enter(at, at, w.mapToGlobal(at));
            QCoreApplication::sendEvent(&w, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&w, &leave);
        }
    }

    ReportFixture fixture;
};

} // namespace hvtest
