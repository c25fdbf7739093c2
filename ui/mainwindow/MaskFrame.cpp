/*
 * Darkens the screen area behind a modal widget by following that widget's show and hide events.
 * Both setters must have been given a widget before the event filter reacts.
 */
#include "ui/mainwindow/MaskFrame.h"

#include <QEvent>

MaskFrame::MaskFrame(QWidget* parent) : QFrame(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    setStyleSheet("QFrame{ background-color:#000000;}");
    setWindowOpacity(0.85);
}

void MaskFrame::setWatchedWidget(QWidget* widget) {
    if (!widget) return;
    watchedWidget = widget;
    widget->installEventFilter(this);
}

void MaskFrame::setMainWidget(QWidget* widget) {
    if (widget) mainWidget = widget;
}

bool MaskFrame::eventFilter(QObject* watched, QEvent* event) {
    if (!watchedWidget || !mainWidget || watched != watchedWidget) return false;
    if (watchedWidget->isModal() && event->type() == QEvent::Show) show();
    if (event->type() == QEvent::Hide) {
        hide();
        // One call of setWatchedWidget covers one showing; the next needs a new call. Returning
        // true keeps the hide event from the watched widget.
        watchedWidget->removeEventFilter(this);
        return true;
    }
    return false;
}
