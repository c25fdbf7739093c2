#include "SliderTime.h"

#include "Bubble.h"

#include <QPainter>

SliderTime::SliderTime(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
    resize(62, 36);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SliderTime::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.fillPath(bubblePath(rect(), 4, kArrowWidth, kArrowHeight), QColor(0, 0, 0, 128));
    QWidget::paintEvent(event);
}
