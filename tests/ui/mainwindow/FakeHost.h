// A stand-in main window: records what the widgets ask of it.
#pragma once

#include "ui/common/MainWindowHost.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// Stands in for the main window in widget tests: queries answer from public fields that a test
// sets, and commands are noted without being carried out. Most commands add their name to one list
// in call order, while seeks keep their target in a list of their own. The flag setters do change
// their fields, so a widget reads back what it wrote. Being both a QWidget and a MainWindowHost,
// one object can be passed where either is wanted.
class FakeHost : public QWidget, public MainWindowHost {
public:
    explicit FakeHost(const QString& language = "en_US") : language(language) {}

    QString getUiLanguage() const override { return language; }
    bool isImageMediaLoaded() const override { return imageMedia; }
    bool isStreamMediaLoaded() const override { return streamMedia; }
    bool hasVideoPlugin() const override { return videoPlugin; }
    qint64 mediaDurationMs() const override { return durationMs; }
    // Stays at -1 until a test sets the field; seeking does not move it.
    qint64 playbackPositionMs() const override { return positionMs; }
    void seekVideoTo(qint64 ms) override { seeks.append(ms); }
    void AddVolumeSlot() override { calls << "AddVolumeSlot"; }
    void SubVolumeSlot() override { calls << "SubVolumeSlot"; }
    void playBtnClicked() override { calls << "playBtnClicked"; }
    bool isFullScreenMode() const override { return fullScreen; }
    bool isMaximizedMode() const override { return maximized; }
    void setMaximize() override {
        calls << "setMaximize";
        // The call is recorded before the hook runs, so the hook can already see it. The check is
        // needed because calling an empty std::function throws.
        if (onSetMaximize) onSetMaximize();
    }
    void snapLeftHalf() override { calls << "snapLeftHalf"; }
    void snapRightHalf() override { calls << "snapRightHalf"; }
    void restoreDefaultSize() override { calls << "restoreDefaultSize"; }
    bool isHeadsetModeOn() const override { return headsetOn; }
    bool isSoftDecodeChosen() const override { return softDecode; }
    bool isDropReady() const override { return dropReady; }
    void setDropReady(bool ready) override { dropReady = ready; }
    bool rotateLeftFlag() const override { return rotateLeft; }
    bool rotateRightFlag() const override { return rotateRight; }
    bool cycleProjectionFlag() const override { return cycle; }
    // Stores both flags as given, even if both are true, and leaves no entry in calls; a test has
    // to look at the fields to see the change.
    void setRotationFlags(bool left, bool right) override {
        rotateLeft = left;
        rotateRight = right;
    }
    void setCycleProjectionFlag(bool on) override { cycle = on; }
    void applyRotationAndCycle() override { calls << "applyRotationAndCycle"; }

    std::function<void()> onSetMaximize;
    QString language;
    bool imageMedia = false, streamMedia = false, videoPlugin = true;
    qint64 durationMs = 0;
    qint64 positionMs = -1;
    QList<qint64> seeks;
    QStringList calls;
    bool fullScreen = false, maximized = false, headsetOn = false, softDecode = false;
    bool dropReady = true;
    // A new main window starts with all three flags set.
    bool rotateLeft = true, rotateRight = true, cycle = true;
};
