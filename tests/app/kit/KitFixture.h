#pragma once

#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "look/Theme.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

// The kit's widgets paint with the current appearance; a test sets it, and animations jump to their end
// unless a test moves the frame clock itself.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        Appearance::setCurrent(&m_appearance);
        Motion::setSpeedFactor(0);
        FrameTicker::shared().setClock([this] { return m_now; });
    }
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        Motion::setSpeedFactor(1);
        FrameTicker::shared().setClock({});
    }
    void setDark(bool dark) { m_appearance.setSetting(dark ? AppAppearance::Dark : AppAppearance::Light); }

    // The widget as drawn on the page background at device pixel ratio `dpr`.
    static QImage render(QWidget& widget, qreal dpr, bool dark) {
        QImage image(widget.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Theme::background.color(dark));
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    Appearance m_appearance;
    double m_now = 100;
};
