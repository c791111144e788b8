#pragma once

#include <QImage>
#include <QWidget>

// A widget drawn once into a picture at ratio 2: pop-up menus and tool windows render as they look, without
// being shown or sitting in a layout. A source that was never resized takes its own size hint first.
class WidgetPicture : public QWidget {
public:
    explicit WidgetPicture(QWidget* source);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_size;
    QImage m_image;
};
