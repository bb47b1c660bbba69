#include "frontend/window_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace dz {

namespace {

// Paints the 48 x 48 design at Size x Size pixels.
QPixmap IconPixmap(int Size)
{
    QPixmap Pixmap(Size, Size);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.scale(Size / 48.0, Size / 48.0);

    QPainterPath Tab;
    Tab.moveTo(4, 18);
    Tab.lineTo(4, 10);
    Tab.quadTo(4, 7, 7, 7);
    Tab.lineTo(18, 7);
    Tab.lineTo(22, 11);
    Tab.lineTo(41, 11);
    Tab.quadTo(44, 11, 44, 14);
    Tab.lineTo(44, 18);
    Tab.closeSubpath();
    Painter.fillPath(Tab, QColor("#b7791f"));

    Painter.setPen(QPen(QColor("#8a5a12"), 1.5));
    Painter.setBrush(QColor("#f2c14e"));
    Painter.drawRoundedRect(QRectF(4, 14, 40, 28), 3, 3);

    Painter.setPen(Qt::NoPen);
    Painter.setBrush(QColor("#5b3a0a"));
    bool Left = true;
    for (int Y = 16; Y <= 32; Y += 2, Left = !Left)
        Painter.drawRect(QRectF(Left ? 21 : 24, Y, 3, 2));

    Painter.setPen(QPen(QColor("#5b3a0a"), 1));
    Painter.setBrush(QColor("#ffffce"));
    Painter.drawRoundedRect(QRectF(20.5, 34, 7, 6), 1.5, 1.5);
    return Pixmap;
}

}  // namespace

QIcon DozidevoIcon()
{
    QIcon Icon;
    for (int Size : {16, 24, 32, 48, 64})
        Icon.addPixmap(IconPixmap(Size));
    return Icon;
}

}  // namespace dz
