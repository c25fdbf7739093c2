#include "ui/mainwindow/SliderTime.h"

#include "ui/mainwindow/PopupPaint.h"


SliderTime::SliderTime(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
    resize(62, 36);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SliderTime::paintEvent(QPaintEvent* event) {
    paintBubble(this, kArrowWidth, kArrowHeight, QColor(0, 0, 0, 128));
    QWidget::paintEvent(event);
}
