// Window modes (normal, maximised, full screen, snapped halves), the
// window's keys, its menus and the bottom bar's pop-ups and hiding.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "base/Logger.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "ui/mainwindow/MoreFeature.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/mainwindow/TitleBar.h"
#include "ui/mainwindow/VolumeSllider.h"
#include "platform/kv_taskbar.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using namespace mainwindow;

namespace {
// The available desktop area of the primary screen.
QRect availableArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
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
        showFullscreenButtons(true);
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
        showFullscreenButtons(false);
        showNormal();
        restoreSavedGeometry();
        kvplatform::showTaskBar();
        titleBar->show();
        ui->frame->show();
        playListButton->show();
    }
    update();
}

void MainWindow::showFullscreenButtons(bool on) {
    bottomBar->showFullscreen(on);
    titleBar->showWindowMaximized(on);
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
        titleBar->showWindowMaximized(true);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // Without a window manager the state alone does not move the window.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
        showMaximized();
        if (!ui->drop_frame_->isVisible()) bottomBar->show();
    } else {
        isMaximized = false;
        titleBar->showWindowMaximized(false);
        showNormal();
        restoreSavedGeometry();
    }
}

void MainWindow::fitTo(const QRect& geometry) {
    setMinimumSize(geometry.size());
    setMinimumResizeSize(geometry.size());
    setGeometry(geometry);
}

void MainWindow::snapLeftHalf() {
    const QRect a = availableArea();
    fitTo(QRect(0, 0, a.width() / 2, a.height()));
}

void MainWindow::snapRightHalf() {
    const QRect a = availableArea();
    fitTo(QRect(a.width() / 2, 0, a.width() / 2, a.height()));
}

void MainWindow::restoreDefaultSize() {
    const int h = availableArea().height();
    fitTo(QRect(pos(), QSize(h * 3 / 8 * 3, h * 3 / 4)));
}

// ---- keys ---------------------------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space: playBtnClicked(); return;
    case Qt::Key_Up: AddVolumeSlot(); return;
    case Qt::Key_Down: SubVolumeSlot(); return;
    case Qt::Key_Right: bottomBar->seekBy(BottomBar::kSeekStepMs); return;
    case Qt::Key_Left: bottomBar->seekBy(-BottomBar::kSeekStepMs); return;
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

// ---- menus and the bottom bar ---------------------------------------------------------

void MainWindow::ShowHelpMenu() { titleBar->popupMenu(TitleBar::Menu::Help); }
void MainWindow::ShowFileMenu() { titleBar->popupMenu(TitleBar::Menu::File); }
void MainWindow::ShowEditMenu() { titleBar->popupMenu(TitleBar::Menu::Tool); }
void MainWindow::ShowSetMenu() { titleBar->popupMenu(TitleBar::Menu::Set); }

void MainWindow::ShowViewMenu() {
    stopBottomBarTimer();
    const int centre = x() + bottomBar->buttonCentre(BottomBar::PopupButton::Projection);
    bottomBar->popupProjectionMenu(centre, popupBottom());
}

// Where the bar's pop-ups end: on the bar, or over a photo or a stream (no
// progress slider above the buttons) half the slider's height lower.
int MainWindow::popupBottom() const {
    const bool noSlider = isImageMedia.load() || isStreamMedia;
    return bottomBar->y() + (noSlider ? bottomBar->progressHeight() / 2 : 0);
}

void MainWindow::showMoreFeatureUi() {
    stopBottomBarTimer();
    // English texts, whatever the language's name, need the wider pop-up.
    if (!isChineseLanguage(uiLanguage)) moreFeature->setFixedWidth(195);
    moreFeature->loadSettings();
    const int centre = x() + bottomBar->buttonCentre(BottomBar::PopupButton::More);
    moreFeature->move(centre - moreFeature->width() / 2, popupBottom() - moreFeature->height());
    moreFeature->activateWindow();
    moreFeature->raise();
    moreFeature->show();
}

void MainWindow::showSetVolumeUi() {
    stopBottomBarTimer();
    const int x = this->x() + bottomBar->buttonCentre(BottomBar::PopupButton::Volume) - volumePopup->width() / 2;
    const int y = isStreamMedia ? bottomBar->y() + bottomBar->progressHeight() / 2 - volumePopup->height()
                                : bottomBar->y() - volumePopup->height();
    volumePopup->move(x, y);
    volumePopup->activateWindow();
    volumePopup->raise();
    volumePopup->show();
}

void MainWindow::stopBottomBarTimer() {
    bottomBarTimer->stop();
    disconnect(bottomBarTimer, &QTimer::timeout, this, &MainWindow::OnHideBottomBar);
}

void MainWindow::restartBottomBarTimer() {
    stopBottomBarTimer();
    connect(bottomBarTimer, &QTimer::timeout, this, &MainWindow::OnHideBottomBar);
    bottomBarTimer->start(kBottomBarHideMs);
}

void MainWindow::OnHideBottomBar() {
    barShownByClick = false;
    stopBottomBarTimer();
    // A replay re-arms the timer; the bar stays under a pop-up that stands on it.
    const bool popupOpen = bottomBar->projectionMenuShown() || moreFeature->isVisible() || volumePopup->isVisible();
    if (!popupOpen) bottomBar->hide();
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
