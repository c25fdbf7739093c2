// What the main window's bars, pop-ups and panel ask of the main window.
// The main window derives from this interface besides QWidget; the widgets
// find it through their parent (dynamic_cast), so each can be tested alone
// with a small stand-in window. Header only: the dialogs that work on the
// main window's flags use it too.
#pragma once

#include "ui/common/KvSettings.h"

#include <QString>
#include <QWidget>
#include <QtGlobal>

class MainWindowHost {
public:
    virtual ~MainWindowHost() = default;

    // "en_US", "zh_CN" or "zh_TCN".
    virtual QString getUiLanguage() const = 0;

    // Current medium and playback.
    virtual bool isImageMediaLoaded() const = 0;
    virtual bool isStreamMediaLoaded() const = 0;
    virtual bool hasVideoPlugin() const = 0;
    virtual qint64 mediaDurationMs() const = 0;
    // Where playback is by the player's clock; -1 when no video plays.
    virtual qint64 playbackPositionMs() const = 0;
    virtual void seekVideoTo(qint64 ms) = 0;
    virtual void AddVolumeSlot() = 0;
    virtual void SubVolumeSlot() = 0;
    virtual void playBtnClicked() = 0;

    // Window modes (the window's own flags, not Qt's window states).
    virtual bool isFullScreenMode() const = 0;
    virtual bool isMaximizedMode() const = 0;
    virtual void setMaximize() = 0;
    virtual void snapLeftHalf() = 0;
    virtual void snapRightHalf() = 0;
    virtual void restoreDefaultSize() = 0;

    // Headset output: on, or the medium was opened with the software decoder
    // chosen (and software decoding in use).
    virtual bool isHeadsetModeOn() const = 0;
    virtual bool isSoftDecodeChosen() const = 0;

    // Gate of play requests from the play list.
    virtual bool isDropReady() const = 0;
    virtual void setDropReady(bool ready) = 0;

    // View options: automatic rotation and the projection cycle.
    virtual bool rotateLeftFlag() const = 0;
    virtual bool rotateRightFlag() const = 0;
    virtual bool cycleProjectionFlag() const = 0;
    virtual void setRotationFlags(bool left, bool right) = 0;
    virtual void setCycleProjectionFlag(bool on) = 0;
    virtual void applyRotationAndCycle() = 0;

    // The rotation flags as one choice, and the view options stored in the
    // words of the pop-up that changed them; both pop-ups go through these.
    kvsettings::Rotation rotation() const { return kvsettings::rotationOf(rotateLeftFlag(), rotateRightFlag()); }
    void setRotation(kvsettings::Rotation r) {
        setRotationFlags(r == kvsettings::Rotation::Left, r == kvsettings::Rotation::Right);
    }
    void savePlaySet(kvsettings::RotationWords words) const {
        kvsettings::writePlaySet(rotation(), cycleProjectionFlag(), words);
    }

    // The host behind a widget (the main window), or null.
    static MainWindowHost* of(QWidget* widget) { return dynamic_cast<MainWindowHost*>(widget); }
};
