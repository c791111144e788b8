#include "look/AppFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace AppFont {

bool hasInter() {
    static const bool found = QFontDatabase::families().contains(QStringLiteral("Inter"));
    return found;
}

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f = hasInter() ? QFont(QStringLiteral("Inter")) : QGuiApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace AppFont
