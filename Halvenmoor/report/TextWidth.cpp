#include "report/TextWidth.h"

#include "look/AppFont.h"
#include "look/TabularText.h"
#include "model/DisplayText.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace hv {

namespace {

struct WidthCache {
    std::mutex lock;
    QHash<QString, double> widths;
};

WidthCache& cache() {
    static WidthCache shared;
    return shared;
}

} // namespace

double textWidth(const QString& text, int pixelSize, QFont::Weight weight) {
    // Measured in the weight it is drawn in: a bold size measured as regular would spill out of its boxes.
    const QString key = text + u'|' + QString::number(pixelSize) + u'|' + QString::number(int(weight));
    WidthCache& c = cache();
    {
        const std::lock_guard guard(c.lock);
        const auto found = c.widths.constFind(key);
        if (found != c.widths.cend()) return *found;
    }
    // Measured outside the lock: two callers that miss together both measure and store the same value.
    const double width = std::ceil(TabularText::width(text, AppFont::font(pixelSize, weight)));
    const std::lock_guard guard(c.lock);
    c.widths.insert(key, width);
    return width;
}

double widestUnitWidth(int pixelSize, QFont::Weight weight) {
    double widest = 0;
    for (const QString& label : DisplayText::sizeUnitLabels())
        widest = std::max(widest, textWidth(label, pixelSize, weight));
    return widest;
}

} // namespace hv
