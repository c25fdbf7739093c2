// The volume: the pop-up's slider, mute and the volume keys.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "panoplayer/VideoPlugin.h"
#include "ui/mainwindow/VolumeSllider.h"

void MainWindow::applyVolume() {
    auto* plugin = videoPlugin.load();
    // A status that arrives after a mute keeps it: the slider shows 0 then,
    // and the level to come back to must not become 0.
    if (isMuted) {
        if (plugin) plugin->setVolume(0);
        return;
    }
    volume = sliderValue();
    if (plugin) plugin->setVolume(float(volume));
}

int MainWindow::sliderValue() const { return volumePopup->level(); }

void MainWindow::setSliderValue(int value) { volumePopup->setLevel(value); }

void MainWindow::setVolumeStyles(bool muted) {
    volumePopup->showMuted(muted);
    bottomBar->showMuted(muted);
}

// The argument is ignored and the level is read back from the slider. A level of 0 counts as
// muted, and any other level ends a mute.
void MainWindow::setVolume(int) {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    volume = sliderValue();
    plugin->setVolume(float(volume));
    isMuted = (volume == 0);
    setVolumeStyles(isMuted);
    volumePopup->showLevelTip(volume);
}

void MainWindow::onVolumeBtnClicked() {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    if (isMuted) {
        isMuted = false;
        setSliderValue(int(volume));
        plugin->setVolume(float(volume));
        volumePopup->showLevelTip(volume);
        setVolumeStyles(false);
        return;
    }
    isMuted = true;
    // The level is taken before the slider drops to 0 and put back into volume afterwards, so
    // nothing the slider change writes there can lose it. Muted at 40, the next click returns to
    // 40.
    const double remembered = sliderValue();
    plugin->setVolume(0);
    setSliderValue(0);
    volume = remembered;
    isMuted = true;
    setVolumeStyles(true);
}

void MainWindow::AddVolumeSlot() {
    // Raising the volume out of a mute counts from silence: with 60 remembered, one step gives 5,
    // not 65. The upper stop is 100, so 98 becomes 100.
    if (isMuted) volume = 0;
    volume = qMin(volume + 5, 100.0);
    setSliderValue(int(volume));
    volumePopup->showLevelTip(volume);
}

void MainWindow::SubVolumeSlot() {
    // Steps stop at 0, so a level of 3 becomes 0 and not -2.
    volume = qMax(volume - 5, 0.0);
    setSliderValue(int(volume));
    volumePopup->showLevelTip(volume);
}
