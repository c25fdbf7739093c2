// Projections: the bar's choice, the automatic cycle through them and the
// automatic rotation.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "ui/mainwindow/Projections.h"
#include "panoplayer/QtPanoPlayer.h"

#include <QTimer>

using namespace mainwindow;

// The mode already showing and a mode projectionFor does not find are both dropped before anything
// changes, so the bar, the player and viewMode stay in step.
void MainWindow::switchViewMode(int mode) {
    const Projection* projection = projectionFor(mode);
    if (viewMode == mode || !projection) return;
    bottomBar->showProjection(mode);
    panoPlayer->setViewMode(mode, kViewSeconds, kViewEasing);
    viewMode = mode;
}

void MainWindow::OnPersViewClicked() { switchViewMode(VIEW_MODE_PERS); }
void MainWindow::OnCurvedViewClicked() { switchViewMode(VIEW_MODE_CURVED); }
void MainWindow::OnFisheyeViewClicked() { switchViewMode(VIEW_MODE_FISHEYE); }
void MainWindow::OnLittlePlanetViewClicked() { switchViewMode(VIEW_MODE_LITTLE_PLANET); }
void MainWindow::OnOriginalViewClicked() { switchViewMode(VIEW_MODE_ORIGINAL); }

// Each tick of cycleTimer follows cycleNext from the mode now showing. A mode without an entry, or
// whose cycleNext is 0, leaves the picture as it is while the timer goes on.
void MainWindow::OnAutomaticTypeSlot() {
    const Projection* projection = projectionFor(viewMode);
    if (projection && projection->cycleNext) switchViewMode(projection->cycleNext);
}

void MainWindow::startRotation() {
    // The sign of the speed carries the direction, and left wins if both flags are set.
    panoPlayer->setAutoRotation(true, rotateLeft ? kRotationSpeed : -kRotationSpeed);
    panoPlayer->setAutoRotationDelay(kRotationDelay);
    rotationRunning = true;
}

void MainWindow::stopRotation() {
    rotationRunning = false;
    panoPlayer->setAutoRotation(false, kRotationSpeed);
}

void MainWindow::startCycle() {
    // Qt calls a slot once for each connection, so the old one is taken off first; a second start
    // would otherwise move two projections per timeout.
    disconnect(cycleTimer, &QTimer::timeout, this, &MainWindow::OnAutomaticTypeSlot);
    cycleRunning = true;
    cycleTimer->start(cycleMs);
    connect(cycleTimer, &QTimer::timeout, this, &MainWindow::OnAutomaticTypeSlot);
}

void MainWindow::stopCycle() {
    cycleRunning = false;
    cycleTimer->stop();
    disconnect(cycleTimer, &QTimer::timeout, this, &MainWindow::OnAutomaticTypeSlot);
}

// Carries changed options to the player and the timer at once, off as well as on. Starting a timer
// that already runs begins its interval anew, so the next projection comes a full cycleMs after
// the change.
void MainWindow::applyRotationAndCycle() {
    if (rotateLeft || rotateRight) {
        panoPlayer->setAutoRotation(true, rotateLeft ? kRotationSpeed : -kRotationSpeed);
        panoPlayer->setAutoRotationDelay(kRotationDelay);
    } else {
        panoPlayer->setAutoRotation(false, kRotationSpeed);
    }
    if (cycleProjection) {
        disconnect(cycleTimer, &QTimer::timeout, this, &MainWindow::OnAutomaticTypeSlot);
        cycleTimer->start(cycleMs);
        connect(cycleTimer, &QTimer::timeout, this, &MainWindow::OnAutomaticTypeSlot);
    } else {
        cycleTimer->stop();
        disconnect(cycleTimer, &QTimer::timeout, this, &MainWindow::OnAutomaticTypeSlot);
    }
}
