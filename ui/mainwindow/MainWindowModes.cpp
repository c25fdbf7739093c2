// Window modes (normal, maximised, full screen) and the window's keys.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "base/Logger.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "ui/mainwindow/TitleBar.h"
#include "platform/kv_taskbar.h"
#include "ui_bottom_bar.h"
#include "ui_mainwindow.h"
#include "ui_title_bar.h"

#include <QAction>
#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {
constexpr qint64 kSeekStepMs = 5000;
}  // namespace

// Sizes are only ever pinned while in full screen; every way out resets the
// limits first, so a later maximise (by us or a window manager) fills the
// screen again.
void MainWindow::setFullscreen() {
    if (!isFullScreen) {
        Logger::errorf("UI : Open Fullscreen.");
        if (!isMaximized) {
            savedPos = pos();
            savedSize = size();
        }
        resizeLocked = isFullScreen = isMaximized = true;
        bottomBar->setFocusPolicy(Qt::StrongFocus);
        setFullscreenButtonState(true);
        setMaximizeButtonState(true);
        const QRect screen = QApplication::desktop()->screenGeometry(this);
        move(screen.topLeft());
        setFixedSize(screen.width(), screen.height() + 1);
        // Where a window manager runs, the state lets the window cover panels.
        setWindowState((windowState() & ~Qt::WindowMaximized) | Qt::WindowFullScreen);
        kvplatform::hideTaskBar();
        titleBar->hide();
        ui->frame->hide();
        playListButton->hide();
        playList->hide();
        playListOpen = false;
        placePlayListControls();
        if (glWidget->isVisible()) bottomBar->show();
        restartBottomBarTimer();
    } else {
        Logger::errorf("UI : Quit Fullscreen.");
        resizeLocked = isFullScreen = isMaximized = false;
        setFullscreenButtonState(false);
        setMaximizeButtonState(false);
        showNormal();
        restoreSavedGeometry();
        kvplatform::showTaskBar();
        titleBar->show();
        ui->frame->show();
        playListButton->show();
    }
    update();
}

void MainWindow::setFullscreenButtonState(bool on) {
    bottomBar->ui->fullscreen_btn_->setStyleSheet(
        QString("QToolButton{\nborder-image: url(:images/%1.png);\nborder:none;\npadding:none;\nbackground: "
                "transparent;}")
            .arg(on ? "exit_fullscreen" : "fullscreen"));
    bottomBar->ui->fullscreen_btn_->setToolTip(on ? tr("Exit fullscreen") : tr("Fullscreen"));
}

void MainWindow::setMaximizeButtonState(bool on) {
    titleBar->ui->maximize_btn_->setStyleSheet(
        QString("QToolButton{\nborder-image: url(:images/%1.png);\nborder:none;\npadding:none;\nbackground: "
                "#212121;}\nQToolButton::hover{\nborder-image:url(:images/%1_highlight.png)}\n")
            .arg(on ? "restore" : "maximize"));
}

void MainWindow::QuitFullScreen() {
    if (isFullScreen) setFullscreen();
}

void MainWindow::restoreSavedGeometry() {
    setMinimumSize(windowSize);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(savedSize);
    move(savedPos);
}

void MainWindow::setMaximize() {
    if (isFullScreen) {
        setFullscreen();
    } else if (!isMaximized) {
        savedPos = pos();
        savedSize = size();
        isMaximized = true;
        setMaximizeButtonState(true);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // Without a window manager the state alone does not move the window.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
        showMaximized();
        if (!ui->drop_frame_->isVisible()) bottomBar->show();
    } else {
        isMaximized = false;
        setMaximizeButtonState(false);
        showNormal();
        restoreSavedGeometry();
    }
}

void MainWindow::seekByKey(qint64 deltaMs) {
    if (!videoPlugin.load() || isImageMedia.load() || isStreamMedia) return;
    ProgressSlider* slider = bottomBar->ui->video_progress_slider_;
    slider->position = qBound<qint64>(0, slider->position + deltaMs, durationMs);
    seekVideoTo(slider->position);
    slider->setSliderPosition(int(slider->position));
    bottomBar->ui->cur_time_label_->setText(formatTime(slider->position));
}

// Mouse on the picture: the lowest band brings the bottom bar up, a click
// without dragging shows it and the next one hides it.
void MainWindow::filterPictureMouse(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(event)->pos();
        const QRect g = glWidget->geometry();
        if (p.x() >= g.x() && p.x() < g.x() + g.width() && p.y() >= g.y() + g.height() - 62 &&
            p.y() < g.y() + g.height()) {
            stopBottomBarTimer();
            bottomBar->show();
        } else if (bottomBar->isVisible() && !bottomBarTimer->isActive()) {
            restartBottomBarTimer();
        }
        break;
    }
    case QEvent::MouseButtonPress: pressPos = static_cast<QMouseEvent*>(event)->pos(); break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->pos() != pressPos) break;
        if (barShownByClick) {
            OnHideBottomBar();
        } else {
            barShownByClick = true;
            restartBottomBarTimer();
            bottomBar->show();
        }
        break;
    default: break;
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space: playBtnClicked(); return;
    case Qt::Key_Up: AddVolumeSlot(); return;
    case Qt::Key_Down: SubVolumeSlot(); return;
    case Qt::Key_Right: seekByKey(kSeekStepMs); return;
    case Qt::Key_Left: seekByKey(-kSeekStepMs); return;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Meta:
    case Qt::Key_Alt: QuitFullScreen(); return;
    default: break;
    }
    if (event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_O) OnOpenFileActTrigged();
        if (event->key() == Qt::Key_E) {
            if (!titleBar->isExportEnabled()) return;
            OnExportBtnClicked();
        }
    }
    FramelessWidget::keyPressEvent(event);
}

// Tab reaches the window as focus navigation, not as a key press.
bool MainWindow::focusNextPrevChild(bool next) {
    if (isFullScreen) {
        QuitFullScreen();
        return true;
    }
    return FramelessWidget::focusNextPrevChild(next);
}
