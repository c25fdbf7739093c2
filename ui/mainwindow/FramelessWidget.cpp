#include "ui/mainwindow/FramelessWidget.h"

#include <QMouseEvent>
#include <QWindowStateChangeEvent>

#include <cstdlib>

namespace {
constexpr int kEdge = 5;         // width of the resize band
constexpr int kCorner = 10;      // reach of the corner zone along the other edge
constexpr int kResizeStep = 20;  // smallest change applied by a drag

bool inBand(const QPoint& p, const QSize& s) { return p.y() > s.height() - kEdge || p.x() > s.width() - kEdge; }
}  // namespace

FramelessWidget::FramelessWidget(QWidget* parent) : QMainWindow(parent) { setMouseTracking(true); }

void FramelessWidget::setMinimumResizeSize(const QSize& size) { minimumResizeSize = size; }

void FramelessWidget::mousePressEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::LeftButton && inBand(event->pos(), size())) {
        resizing = true;
        pressPos = event->pos();
        startHeight = height();
        startWidth = width();
    }
    event->accept();
}

void FramelessWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (resizing) {
        resizing = false;
        setCursor(Qt::ArrowCursor);
    }
    event->accept();
}

void FramelessWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint p = event->pos();
    if (!resizing) {
        if (event->buttons() != Qt::NoButton || resizeLocked) return;
        const int w = width(), h = height();
        if ((p.y() > h - kEdge && p.x() > w - kCorner) || (p.x() > w - kEdge && p.y() > h - kCorner)) {
            setCursor(Qt::SizeFDiagCursor);
            resizeRight = resizeBottom = true;
        } else if (p.y() > h - kEdge) {
            setCursor(Qt::SizeVerCursor);
            resizeBottom = true;
            resizeRight = false;
        } else if (p.x() > w - kEdge) {
            setCursor(Qt::SizeHorCursor);
            resizeRight = true;
            resizeBottom = false;
        } else {
            setCursor(Qt::ArrowCursor);
        }
        return;
    }
    const int dy = p.y() - pressPos.y(), dx = p.x() - pressPos.x();
    if (std::abs(dy) < kResizeStep && std::abs(dx) < kResizeStep) return;
    if (event->buttons() != Qt::LeftButton) return;
    int h = startHeight, w = startWidth;
    if (resizeBottom) h += dy;
    if (resizeRight) w += dx;
    h = qMax(h, minimumResizeSize.height());
    w = qMax(w, minimumResizeSize.width());
    // Fixing the size here would pin the maximum, and a later maximise would
    // stay at this size.
    setMinimumSize(minimumResizeSize);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(w, h);
    startHeight = h;
    startWidth = w;
    pressPos = p;
}

void FramelessWidget::leaveEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void FramelessWidget::changeEvent(QEvent* event) {
    if (event->type() != QEvent::WindowStateChange) return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (change->oldState() != Qt::WindowMinimized) return;
    // Coming back from the task bar: pass through another state so the
    // window system redraws the frameless window at its full size.
    const Qt::WindowStates s = windowState();
    if (s == Qt::WindowNoState || s == Qt::WindowMaximized) {
        setWindowState(Qt::WindowFullScreen);
        setWindowState(s);
    } else if (s == Qt::WindowFullScreen) {
        setWindowState(Qt::WindowNoState);
        setWindowState(s);
    }
}
