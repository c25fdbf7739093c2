// The Qt widget that shows the panorama: a QOpenGLWidget that drives one
// player as its GL host (draw step per repaint, up to 60 repaints a second,
// only while there is something new to show) and
// turns mouse drags and wheel turns into camera changes.
#pragma once

#include <QCursor>
#include <QOpenGLWidget>
#include <QPoint>
#include <QRect>
#include <QVector2D>

#include "panoplayer/GestureListener.h"
#include "panoplayer/GestureState.h"
#include "panoplayer/PanoPlayer.h"

class QTimer;

Q_DECLARE_INTERFACE(KavoPanoPlayer::IGestureListener, "IGestureListener")

namespace KavoPanoPlayer {

class GLSurfaceWidget : public QOpenGLWidget, public IGestureListener {
    Q_OBJECT
    Q_INTERFACES(KavoPanoPlayer::IGestureListener)

public:
    explicit GLSurfaceWidget(PanoPlayer* player);
    GLSurfaceWidget(PanoPlayer* player, int fps);
    ~GLSurfaceWidget() override;

    void stop();
    void pauseRendering() { running_ = false; }
    void resumeRendering() { running_ = true; }
    void setPlayer(PanoPlayer* player) { player_ = player; }

    void onGesture(panoRenderViewState* view, float* angleOffsets, bool flatZoomMode, float* pendingPinch,
                   float* pendingYaw, float* pendingPitch) override;

    GestureState* gestures() { return &gestures_; }
    int pixelRatio() const { return pixelRatio_; }
    QTimer* timer() const { return timer_; }
    // Frames drawn since construction.
    int framesDrawn() const { return framesDrawn_; }

signals:
    void SignalToTrigBallCamData(double yaw, double pitch);

public slots:
    void UpdateView();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEvent* event) override;

private:
    void sendTouch(int action, const QPoint& pos);
    void releaseGL();

    int pixelRatio_ = 1;
    PanoPlayer* player_;
    GestureState gestures_;
    QVector2D reservedVector_;
    double reserved_[4] = {0, 0, 0, 0};
    QRect screenRect_;
    QCursor cursor_;
    bool running_ = true;
    int fps_;
    QTimer* timer_ = nullptr;
    MotionEvent* motion_;
    int framesDrawn_ = 0;
};

}  // namespace KavoPanoPlayer
