#include "ui/mainwindow/VolumeSllider.h"

#include "ui/mainwindow/PopupPaint.h"
#include "resources/KvResources.h"
#include "ui/common/MainWindowHost.h"

#include <QKeyEvent>

VolumeSllider::VolumeSllider(QWidget* parent) : QWidget(parent), mainWindow(MainWindowHost::of(parent)) {
    kvInitResources();
    ui.setupUi(this);
    resize(62, 204);
    setMouseTracking(true);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The slider is only 20 px wide: follow the mouse at every x.
    ui.volume_slider_->reportAnywhere = true;
}

void VolumeSllider::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up && mainWindow)
        mainWindow->AddVolumeSlot();
    else if (event->key() == Qt::Key_Down && mainWindow)
        mainWindow->SubVolumeSlot();
    else
        QWidget::keyPressEvent(event);
}

void VolumeSllider::paintEvent(QPaintEvent* event) {
    paintBubble(this, kArrowWidth, kArrowHeight, QColor(0, 0, 0, 178));
    QWidget::paintEvent(event);
}
