#include "panoplayer/GLSurfaceWidget.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>

namespace KavoPanoPlayer {

GLSurfaceWidget::GLSurfaceWidget(PanoPlayer* player) : GLSurfaceWidget(player, 60) {}

GLSurfaceWidget::GLSurfaceWidget(PanoPlayer* player, int fps)
    : QOpenGLWidget(nullptr), player_(player), fps_(fps), motion_(new MotionEvent())
{
}

GLSurfaceWidget::~GLSurfaceWidget()
{
    // The render context goes on this thread with its GL context current.
    releaseGL();
    // The base destructor destroys the GL context: its signal must not reach
    // this part of the object any more.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
    delete motion_;
}

void GLSurfaceWidget::releaseGL()
{
    if (!player_ || !context())
        return;
    makeCurrent();
    player_->releaseGL();
    doneCurrent();
}

void GLSurfaceWidget::initializeGL()
{
    if (!player_)
        return;
    makeCurrent();
    initialiseHostGL();
    // Reparenting gives the widget a new context: the old render context must
    // be freed while its own context is still current.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GLSurfaceWidget::releaseGL,
            Qt::UniqueConnection);
    player_->setGestureListener(this);
    player_->setDefaultFramebuffer(static_cast<int>(defaultFramebufferObject()));
    player_->onSurfaceCreated();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screenRect_ = screen->geometry();
    if (!timer_) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, &GLSurfaceWidget::UpdateView);
        timer_->start(1000 / fps_);
    }
}

void GLSurfaceWidget::resizeGL(int w, int h)
{
    if (!player_)
        return;
    qDebug("w= %d,h= %d,sw= %d,sh= %d", w, h, screenRect_.width(), screenRect_.height());
    QScreen* screen = QGuiApplication::primaryScreen();
    pixelRatio_ = screen ? qMax(1, qRound(screen->devicePixelRatio())) : 1;
    player_->setDefaultFramebuffer(static_cast<int>(defaultFramebufferObject()));
    player_->onSurfaceChanged(w * pixelRatio_, h * pixelRatio_);
}

void GLSurfaceWidget::paintGL()
{
    if (!player_)
        return;
    player_->setDefaultFramebuffer(static_cast<int>(defaultFramebufferObject()));
    player_->onDrawFrame();
    player_->rememberDrawnState();
    ++framesDrawn_;
}

void GLSurfaceWidget::UpdateView()
{
    // The timer keeps its pace, but a view with nothing new to show is not
    // drawn again: a still picture or a paused clip costs no GPU or CPU time.
    // Resizes reach paintGL without it; an expose shows the last picture
    // drawn again without a draw.
    if (running_ && (gestures_.pending() || !player_ || player_->needsRedraw()))
        update();
}

void GLSurfaceWidget::stop()
{
    running_ = false;
    if (timer_) {
        timer_->stop();
        while (timer_->isActive())
            sleepMilliseconds(200);
    }
    if (player_)
        player_->stop();
}

void GLSurfaceWidget::sendTouch(int action, const QPoint& pos)
{
    if (!player_)
        return;
    motion_->action = action;
    motion_->x = pos.x() * pixelRatio_;
    motion_->y = pos.y() * pixelRatio_;
    player_->dispatchTouchEvent(motion_);
    // The overlay may answer a press or release.
    if (action != MotionEvent_MOVE && running_)
        update();
}

void GLSurfaceWidget::enterEvent(QEvent* event)
{
    setCursor(Qt::ArrowCursor);
    QOpenGLWidget::enterEvent(event);
}

void GLSurfaceWidget::mousePressEvent(QMouseEvent* event)
{
    gestures_.press(event->pos().x(), event->pos().y(), event->button() == Qt::LeftButton, width());
    sendTouch(MotionEvent_DOWN, event->pos());
    QOpenGLWidget::mousePressEvent(event);
}

void GLSurfaceWidget::mouseMoveEvent(QMouseEvent* event)
{
    gestures_.move(event->pos().x(), event->pos().y(), event->buttons() == Qt::LeftButton);
    sendTouch(MotionEvent_MOVE, event->pos());
    QOpenGLWidget::mouseMoveEvent(event);
}

void GLSurfaceWidget::mouseReleaseEvent(QMouseEvent* event)
{
    qDebug("this is the mouseReleaseEvent");
    if (gestures_.dragged)
        qDebug("time:%i\n", static_cast<int>(gestures_.now() - gestures_.pressTime));
    gestures_.release();
    sendTouch(MotionEvent_UP, event->pos());
    QOpenGLWidget::mouseReleaseEvent(event);
}

void GLSurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) { QOpenGLWidget::mouseDoubleClickEvent(event); }

void GLSurfaceWidget::wheelEvent(QWheelEvent* event)
{
    if (gestures_.wheelCount == 0)
        qDebug("num:%d", gestures_.wheelCount);
    gestures_.wheel(event->angleDelta().y());
    event->accept();
    QOpenGLWidget::wheelEvent(event);
}

void GLSurfaceWidget::onGesture(panoRenderViewState* view, float*, bool flatZoomMode, float* pendingPinch,
                                float* pendingYaw, float* pendingPitch)
{
    if (gestures_.apply(view, flatZoomMode, pendingPinch, pendingYaw, pendingPitch))
        emit SignalToTrigBallCamData(view->yaw, view->pitch);
}

}  // namespace KavoPanoPlayer
