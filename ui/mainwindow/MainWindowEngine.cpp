// The player's callbacks. They run on the engine's threads and only hand
// over to the GUI thread, through signals and queued calls.
#include "ui/mainwindow/MainWindow.h"

#include "base/Logger.h"
#include "panoplayer/QtPanoPlayer.h"
#include "panoplayer/VideoPlugin.h"

#include <QDebug>

// Translates the engine's status, progress, loaded and error callbacks into signals and queued
// lambdas for the window. Playing and prepared share one path that turns the play state on for
// videos and sets dropReady; pause, stop and finish turn it off. A finish also resets the progress
// and, for videos, asks for the next play through cyclePlay. Code added here must not touch
// widgets directly.
void MainWindow::onPanoPlayerPluginStatusChanged(int status, std::string text) {
    Logger::errorf("onPanoPlayerPluginStatusChanged()");
    qDebug() << "onPanoPlayerPluginStatusChanged()";
    const char* name = KavoPanoPlayer::panoPluginStatusName(status);
    // A status without a name yields an empty string, and nothing more is logged.
    if (*name) Logger::errorf("%s", name);
    switch (status) {
    case KavoPanoPlayer::PanoPluginStatus_PLAYING:
        if (panoPlayer) {
            // Another kind of plugin leaves the earlier pointer in place, so users of videoPlugin
            // must test isImageMedia too, as OnDeleteCurrentPlay does.
            if (auto* plugin = dynamic_cast<KavoPanoPlayer::VideoPlugin*>(panoPlayer->getPlugin())) videoPlugin = plugin;
        }
        [[fallthrough]];
    case KavoPanoPlayer::PanoPluginStatus_PREPARED:
        // Photos skip the play state and the volume but still reach the dropReady step below.
        if (!isImageMedia.load()) {
            emit setPlayUISig(true);
            QMetaObject::invokeMethod(this, [this] { applyVolume(); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(this, [this] { dropReady = true; }, Qt::QueuedConnection);
        break;
    case KavoPanoPlayer::PanoPluginStatus_PAUSE:
    case KavoPanoPlayer::PanoPluginStatus_STOP:
        emit setPlayUISig(false);
        break;
    case KavoPanoPlayer::PanoPluginStatus_FINISH:
        emit setPlayUISig(false);
        QMetaObject::invokeMethod(this, [this] { resetProgress(); }, Qt::QueuedConnection);
        // A photo that finishes does not start the cycle.
        if (!isImageMedia.load()) emit cyclePlay();
        break;
    case KavoPanoPlayer::PanoPluginStatus_HW_TO_AVCODEC:
        qDebug() << text.c_str();
        break;
    case KavoPanoPlayer::PanoPluginStatus_ERROR:
        emit playErrorSig();
        break;
    default:
        break;
    }
}

void MainWindow::onPanoPlayerPluginProgress(int position, int, int duration) { emit processSig(position, duration); }

void MainWindow::onPanoPlayerPluginFps(int*) {}

void MainWindow::onPanoPlayerLoading() {}

void MainWindow::onPanoPlayerLoaded() {
    qDebug() << "onPanoPlayerLoaded";
    Logger::errorf("onPanoPlayerLoaded");
    emit setFileMsgActionSig(true);
}

void MainWindow::onPanoPlayerError(int) {
    qDebug() << "Player Play Error";
    Logger::errorf("Player Play Error ");
    // Sets dropReady as a successful start does, so a failed one does not leave it unset. The
    // signal for a failure goes out from the ERROR status instead.
    QMetaObject::invokeMethod(this, [this] { dropReady = true; }, Qt::QueuedConnection);
}
