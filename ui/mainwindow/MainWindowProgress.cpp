// Playing and pausing, the progress slider, its time bubble, seeks and the
// replay at the clip's end.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "ui/mainwindow/SliderTime.h"
#include "ui/mainwindow/TimeText.h"
#include "panoplayer/VideoPlugin.h"

#include <QTimer>

using namespace mainwindow;

void MainWindow::resetProgress() {
    bottomBar->rewind();
}

void MainWindow::OnSetPlayUISlot(bool flag) { bottomBar->setPlaying(flag); }

void MainWindow::updateProcess(long playProgress, long duration) {
    videoLengthChanged(duration);
    videoProgressed(playProgress);
}

void MainWindow::videoLengthChanged(long length) {
    if (length <= 0) return;
    durationMs = length;
    bottomBar->setDuration(length);
}

void MainWindow::videoProgressed(qint64 position) {
    if (isImageMedia.load() || isStreamMedia) return;
    bottomBar->showPosition(position);
}

void MainWindow::videoProgressSliderMoved(int position) {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    plugin->seekTo(position);
    noteSeek(position);
    bottomBar->showTime(position);
}

void MainWindow::videoSliderPercentSlot(double percent, bool flage) {
    if (!flage) {
        if (sliderTime->isVisible()) sliderTime->hide();
        sliderBubbleShown = false;
        return;
    }
    const QString text = bubbleTimeText(durationMs, percent);
    if (sliderBubbleShown) {
        sliderTime->show();
        sliderBubbleShown = false;
        return;
    }
    const int left = int(x() + bottomBar->progressX(percent) - sliderTime->width() / 2);
    sliderTime->move(left, bottomBar->y() - sliderTime->height());
    sliderTime->showTime(text);
    if (!sliderTime->isVisible()) {
        sliderTime->show();
        sliderBubbleShown = true;
    }
}

// A clip played to its end replays at once. One shorter than
// kReplayFloorMs (a single picture, a few pictures), or that ended before
// three quarters of its length had played (a picture standing for seconds, a
// cut file), rests on its last picture until the user acts: replayed, it
// would show the same picture again and again, each time at the cost of a
// new open (media information, decoder, play list). Play starts it again
// from its beginning. A clip of unknown length has played through after
// kReplayFloorMs.
void MainWindow::cyclePlaySlot() {
    const qint64 ran = replayClock.elapsed() - runStartMs;
    const bool playedThrough = clipLengthMs > 0 ? clipLengthMs >= kReplayFloorMs && ran >= clipLengthMs * 3 / 4
                                                : ran >= kReplayFloorMs;
    if (playedThrough) {
        playControl(currentPath);
        return;
    }
    restingAtEnd = true;
}

// Only a seek ahead brings the end nearer; seeks back leave the earliest
// replay where it was.
void MainWindow::noteSeek(qint64 ms) { runStartMs = qMin(runStartMs, replayClock.elapsed() - ms); }

void MainWindow::playBtnClicked() {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    if (plugin->isPlaying()) {
        if (rotationRunning) stopRotation();
        if (cycleRunning) stopCycle();
        plugin->setVolume(0);
        plugin->pause();
        return;
    }
    if (restingAtEnd) {
        // A new run: its end is judged from now.
        restingAtEnd = false;
        runStartMs = replayClock.elapsed();
    }
    if (!rotationRunning && (rotateLeft || rotateRight)) startRotation();
    if (!cycleRunning && cycleProjection) startCycle();
    volume = sliderValue();
    plugin->setVolume(float(volume));
    plugin->start();
}

qint64 MainWindow::playbackPositionMs() const {
    auto* plugin = videoPlugin.load();
    return plugin ? plugin->getCurrentPosition() : -1;
}

void MainWindow::seekVideoTo(qint64 ms) {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    plugin->seekTo(int(ms));
    noteSeek(ms);
}
