// The landing page and the picture's page in turn: back to the landing page
// when the medium is removed or fails to play.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "ui/common/Feedback.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "ui/mainwindow/TitleBar.h"
#include "panoplayer/VideoPlugin.h"
#include "ui_mainwindow.h"

#include <QTimer>

using namespace mainwindow;

// Switches the window between the landing page and the picture's page, which share one grid and
// are shown in turn. setPageStretch gives the full width to column 0 or column 2, while
// showDisplayPage and showLandingPage swap the widgets to match. Removing the medium and a failed
// play both lead to showLandingPage, whose flag tells them apart.
void MainWindow::setPageStretch(bool display) {
    // The landing page and the display frame take the whole area in turn.
    ui->gridLayout_2->setColumnStretch(0, display ? 0 : 1);
    ui->gridLayout_2->setColumnStretch(2, display ? 1 : 0);
}

void MainWindow::showDisplayPage() {
    // With the picture already visible the page is in place, so repeated calls change nothing.
    if (glWidget->isVisible()) return;
    setPageStretch(true);
    ui->drop_frame_->hide();
    ui->displayFrame->show();
    glWidget->show();
    setAcceptDrops(true);
}

void MainWindow::showLandingPage(bool fromFailure) {
    restingAtEnd = false;
    bottomBar->clearDuration();
    bottomBar->hide();
    titleBar->showFile(QString(), QString());
    glWidget->hide();
    ui->displayFrame->hide();
    setPageStretch(false);
    titleBar->setExportEnabled(false);
    titleBar->setViveEnabled(false);
    // After a failure the capture and file information entries keep their state; only a removal
    // disables them.
    if (fromFailure) {
        glWidget->setMouseTracking(false);
    } else {
        titleBar->setCaptureEnabled(false);
        titleBar->setFileInfoEnabled(false);
    }
    ui->drop_frame_->show();
    ui->drop_frame_->setMouseTracking(true);
    ui->htc_label_->hide();
    ui->chose_drop_hite_->setText(tr("Drag the panoramic here or select"));
    ui->chose_drop_hite_->show();
    ui->chose_drop_label_->show();
    ui->chose_file_btn_->show();
    ui->drop_frame_->setAcceptDrops(true);
    centralWidget()->setAcceptDrops(true);
    // Qt keeps an event filter once per object, so repeated visits to this page do not stack it.
    ui->drop_frame_->installEventFilter(this);
    centralWidget()->installEventFilter(this);
    if (!fromFailure) ui->chose_drop_label_->setStyleSheet(kLogoStyle);
}

void MainWindow::OnDeleteCurrentPlay() {
    auto* plugin = videoPlugin.load();
    // The plugin pointer may be null before any video has played, and it is not used while a photo
    // is shown.
    if (plugin && !isImageMedia.load()) plugin->stop();
    showLandingPage(false);
}

void MainWindow::NoticePlayFailed() {
    // The message box runs its own event loop, so another failure can arrive while it is open. The
    // flag drops that one instead of stacking a second box.
    if (failNoticeShown) return;
    failNoticeShown = true;
    const QString text = isStreamMedia ? tr("Play failed! Cannot read media data from RTMP/FLV/HLS url.")
                                       : tr("Play failed! Please check the format of the video or image.");
    Feedback::run(this, Feedback::message(text));
    failNoticeShown = false;
    // Done after the box closes, so dropReady is set and the landing page returns only once the
    // user has seen the message.
    dropReady = true;
    showLandingPage(true);
}
