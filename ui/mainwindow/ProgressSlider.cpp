/*
 * Turns mouse presses, moves and slider actions into slider positions and hover reports. A press
 * or move first stores its point in mousePos, which the action handler later maps through
 * valueAtPixel, so the point must be stored before the base class sees the event. SliderPercent
 * carries the hovered fraction, or false once the cursor is off the groove.
 */
#include "ui/mainwindow/ProgressSlider.h"

#include <QDebug>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

ProgressSlider::ProgressSlider(QWidget* parent)
    : QSlider(parent), position(0), reportAnywhere(false), mousePos(0, 0) {
    // valueChanged follows a drag only at its release: a seek per release.
    setTracking(false);
    // Without this, moves would arrive only while a button is held, and hovering would report
    // nothing.
    setMouseTracking(true);
    connect(this, &QAbstractSlider::actionTriggered, this, &ProgressSlider::OnSliderBarClicked);
}

int ProgressSlider::valueAtPixel(const QPoint& point) {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const QPoint centre = handle.center() - handle.topLeft();
    int length, start, end, q;
    if (orientation() == Qt::Horizontal) {
        length = handle.width();
        start = groove.x();
        // The handle's leading edge can travel only this far. With a groove from 0 to 99 and a
        // handle 10 wide, end is 90; a point at x 55 less the centre offset 4 gives 51 of 90, or
        // 510 in a range of 0 to 900.
        end = groove.right() - length + 1;
        q = (point - centre).x();
    } else {
        length = handle.height();
        start = groove.y();
        end = groove.bottom() - length + 1;
        q = (point - centre).y();
    }
    // Points beyond either end of the travel give the minimum or maximum.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), q - start, end - start, opt.upsideDown);
}

void ProgressSlider::mousePressEvent(QMouseEvent* event) {
    mousePos = event->pos();
    // The handle goes under the cursor, so the press starts a drag; the value
    // (and the seek) follows at the release.
    setSliderPosition(valueAtPixel(mousePos));
    QSlider::mousePressEvent(event);
}

void ProgressSlider::mouseMoveEvent(QMouseEvent* event) {
    mousePos = event->pos();
    const int x = mousePos.x();
    if (reportAnywhere || (x >= kGrooveInset && x <= width() - kGrooveInset)) {
        // At width 222, x 111 gives 100 / 200 = 0.5. With reportAnywhere set the fraction can fall
        // below 0 or exceed 1.
        emit SliderPercent(double(x - kGrooveInset) / double(width() - 2 * kGrooveInset), true);
        QSlider::mouseMoveEvent(event);
    } else {
        emit SliderPercent(0.0, false);
    }
}

bool ProgressSlider::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
        setCursor(Qt::PointingHandCursor);
        return true;
    case QEvent::Leave:
        setCursor(Qt::ArrowCursor);
        emit SliderPercent(0.0, false);
        return true;
    default:
        return QSlider::event(event);
    }
}

void ProgressSlider::OnSliderBarClicked(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        // The action has already moved the slider position but not yet the value, so setting it
        // here replaces the base class's step with the playback position.
        setSliderPosition(int(position));
        emit sliderMoved(int(position));
        qDebug() << "right" << position;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        qDebug() << "left";
        break;
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub: {
        const int v = valueAtPixel(mousePos);
        setSliderPosition(v);
        // The base class emits sliderMoved only while the handle is held down, so a page step has
        // to emit it here.
        emit sliderMoved(v);
        break;
    }
    default:
        break;
    }
}
