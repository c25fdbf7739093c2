/*
 * Shows a time text in a small frameless tool window whose background is a half-transparent
 * bubble.
 */
#include "ui/mainwindow/SliderTime.h"

#include "ui/mainwindow/PopupPaint.h"
#include "ui_slider_time.h"

SliderTime::SliderTime(QWidget* parent) : QWidget(parent), ui(new Ui::SliderTime) {
    ui->setupUi(this);
    resize(62, 36);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Lets the corners and the space beside the arrow, which the bubble leaves unpainted, show
    // what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
}

SliderTime::~SliderTime() { delete ui; }

void SliderTime::showTime(const QString& text) { ui->label->setText(text); }

void SliderTime::paintEvent(QPaintEvent* event) {
    paintBubble(this, kArrowWidth, kArrowHeight, QColor(0, 0, 0, 128));
    QWidget::paintEvent(event);
}
