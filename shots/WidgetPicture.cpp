/*
 * Renders a widget once into a 2x image and then paints that image at the source's logical size,
 * so the source may be deleted right after construction.
 */
#include "WidgetPicture.h"

#include <QPainter>

WidgetPicture::WidgetPicture(QWidget* source) {
    source->ensurePolished();
    if (!source->testAttribute(Qt::WA_Resized)) source->adjustSize();
    m_size = source->size();
    // A 100 x 40 widget becomes a 200 x 80 image, drawn back into 100 x 40 logical pixels.
    m_image = QImage(m_size * 2, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(2);
    m_image.fill(Qt::transparent);
    source->render(&m_image);
    setFixedSize(m_size);
}

void WidgetPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(m_size)), m_image);
}
