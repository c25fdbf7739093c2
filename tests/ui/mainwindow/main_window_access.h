// The one way the whole-window tests reach inside a MainWindow: its parts and
// the state a test reads or sets up, each named for what the test wants.
// What MainWindowHost and the window's public methods give, tests take from
// there; everything else comes through here (the window's friend), so the
// window's members can change without touching the tests themselves.
#pragma once

#include "panoplayer/GLSurfaceWidget.h"
#include "panoplayer/VideoPlugin.h"
#include "ui/mainwindow/BottomBar.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "ui/mainwindow/TitleBar.h"
#include "tests/common/named_child.h"

#include <QWidget>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QToolButton>

class MainWindowTestAccess {
public:
    // ---- the landing page and the picture ----
    // The window's own form, by its widgets' names: its generated class is
    // private to the window's library.
    static QFrame* landingPage(MainWindow& w) { return w.findChild<QFrame*>("drop_frame_"); }
    static QWidget* displayPage(MainWindow& w) { return w.findChild<QWidget*>("displayFrame"); }
    static QLabel* dropHint(MainWindow& w) { return w.findChild<QLabel*>("chose_drop_hite_"); }
    static QPushButton* chooseFileButton(MainWindow& w) { return w.findChild<QPushButton*>("chose_file_btn_"); }
    static KavoPanoPlayer::GLSurfaceWidget* panoramaView(MainWindow& w) { return w.glWidget; }

    // ---- the bottom bar ----
    static BottomBar* bottomBar(MainWindow& w) { return w.bottomBar; }
    static QToolButton* playButton(MainWindow& w) { return kvtest::child<QToolButton*>(w.bottomBar, "play_btn_"); }
    static ProgressSlider* progressSlider(MainWindow& w) {
        return kvtest::child<ProgressSlider*>(w.bottomBar, "video_progress_slider_");
    }
    static QLabel* timeLabel(MainWindow& w) { return kvtest::child<QLabel*>(w.bottomBar, "cur_time_label_"); }
    static QLabel* timeSeparator(MainWindow& w) { return kvtest::child<QLabel*>(w.bottomBar, "time_lab_"); }
    static QLabel* lengthLabel(MainWindow& w) { return kvtest::child<QLabel*>(w.bottomBar, "video_length_label_"); }
    static QLabel* streamStatusLabel(MainWindow& w) { return kvtest::child<QLabel*>(w.bottomBar, "status_label_"); }
    static QToolButton* volumeButton(MainWindow& w) { return kvtest::child<QToolButton*>(w.bottomBar, "volume_btn_"); }
    static QToolButton* exportButton(MainWindow& w) { return kvtest::child<QToolButton*>(w.bottomBar, "export_btn_"); }
    static QToolButton* fullscreenButton(MainWindow& w) {
        return kvtest::child<QToolButton*>(w.bottomBar, "fullscreen_btn_");
    }
    static QToolButton* projectionButton(MainWindow& w) {
        return kvtest::child<QToolButton*>(w.bottomBar, "mode_btn_");
    }
    static QToolButton* viewOptionsButton(MainWindow& w) {
        return kvtest::child<QToolButton*>(w.bottomBar, "setFeature_btn_");
    }
    static BottomMenu* projectionMenu(MainWindow& w) {
        return kvtest::child<BottomMenu*>(w.bottomBar, "projection_menu");
    }
    // Hides the bar after the pointer leaves it.
    static QTimer* bottomBarTimer(MainWindow& w) { return w.bottomBarTimer; }
    // A medium that ended too soon after its start for a replay, resting on
    // its last picture until the user plays it again.
    static bool restingAtEnd(MainWindow& w) { return w.restingAtEnd; }

    // ---- the title bar ----
    static TitleBar* titleBar(MainWindow& w) { return w.titleBar; }
    static QLabel* fileNameLabel(MainWindow& w) { return kvtest::child<QLabel*>(w.titleBar, "file_path_label_"); }
    static QFrame* caption(MainWindow& w) { return kvtest::child<QFrame*>(w.titleBar, "frame111"); }
    static QToolButton* fileMenuButton(MainWindow& w) { return kvtest::child<QToolButton*>(w.titleBar, "file_btn_"); }
    static QToolButton* toolMenuButton(MainWindow& w) { return kvtest::child<QToolButton*>(w.titleBar, "edit_btn_"); }
    static QToolButton* setMenuButton(MainWindow& w) { return kvtest::child<QToolButton*>(w.titleBar, "set_btn_"); }
    static QToolButton* helpMenuButton(MainWindow& w) { return kvtest::child<QToolButton*>(w.titleBar, "help_btn_"); }
    static QToolButton* minimizeButton(MainWindow& w) {
        return kvtest::child<QToolButton*>(w.titleBar, "minimize_btn_");
    }
    static QToolButton* maximizeButton(MainWindow& w) {
        return kvtest::child<QToolButton*>(w.titleBar, "maximize_btn_");
    }

    // ---- pop-ups, the play list and the dialogs the window keeps ----
    static MoreFeature* moreFeature(MainWindow& w) { return w.moreFeature; }
    static VolumeSllider* volumePopup(MainWindow& w) { return w.volumePopup; }
    static SliderTime* timeBubble(MainWindow& w) { return w.sliderTime; }
    static Play_List* playList(MainWindow& w) { return w.playList; }
    static QPushButton* playListButton(MainWindow& w) { return w.playListButton; }
    // Slides the play list in and out.
    static QTimer* playListTimer(MainWindow& w) { return w.playListTimer; }
    // Whether the window lays its bars out beside an open play list.
    static void setPlayListOpen(MainWindow& w, bool open) { w.playListOpen = open; }
    static DecodeDialog* decodeDialog(MainWindow& w) { return w.decodeDialog; }
    static BufferDialog* bufferDialog(MainWindow& w) { return w.bufferDialog; }
    static VideoTypeDlg* videoTypeDialog(MainWindow& w) { return w.videoTypeDialog; }
    static SkipFrameConfigDlg* skipFrameDialog(MainWindow& w) { return w.skipFrameDialog; }
    static LanguageDialog* languageDialog(MainWindow& w) { return w.languageDialog; }
    static OpenUrlDialog* openUrlDialog(MainWindow& w) { return w.openUrlDialog; }
    static ExportDialog* exportDialog(MainWindow& w) { return w.exportDialog; }
    // The last one opened, or null.
    static FileInformation* fileInformationDialog(MainWindow& w) { return w.fileInformationDialog; }
    // Polls a running export.
    static QTimer* exportTimer(MainWindow& w) { return w.exportTimer; }
    // Steps the projection cycle.
    static QTimer* cycleTimer(MainWindow& w) { return w.cycleTimer; }

    // ---- the player ----
    static KavoPanoPlayer::QtPanoPlayer* player(MainWindow& w) { return w.panoPlayer; }
    static KavoPanoPlayer::HtcPanoPlayer* headsetPlayer(MainWindow& w) { return w.htcPlayer; }
    static HtcQglRenderer* headsetRenderer(MainWindow& w) { return w.htcRenderer; }
    // The plugin playing a video, or null.
    static KavoPanoPlayer::VideoPlugin* videoPlugin(MainWindow& w) { return w.videoPlugin.load(); }

    // ---- the current medium ----
    static QString currentPath(MainWindow& w) { return w.currentPath; }
    static QString currentUrl(MainWindow& w) { return w.currentUrl; }
    static int viewMode(MainWindow& w) { return w.viewMode; }
    static int renderModel(MainWindow& w) { return w.renderModel; }
    static const PanoMediaInfoRecord& mediaInfo(MainWindow& w) { return w.mediaInfo; }
    static const KavoPanoPlayer::PluginMediaInfo& pluginMediaInfo(MainWindow& w) { return w.pluginMediaInfo; }
    static void setStreamMedia(MainWindow& w, bool stream) { w.isStreamMedia = stream; }
    // Files dropped or added while another was opening, not yet listed.
    static int pendingItemCount(MainWindow& w) { return w.pendingItems.size(); }

    // ---- sound ----
    static double volume(MainWindow& w) { return w.volume; }
    static void setVolumeLevel(MainWindow& w, double level) { w.volume = level; }
    static bool isMuted(MainWindow& w) { return w.isMuted; }
    // Muted as the window and its bar see it (the bar's volume pictures follow).
    static void setMuted(MainWindow& w, bool muted) {
        w.isMuted = muted;
        w.bottomBar->showMuted(muted);
    }

    // ---- the decoder: "cuda", "qsv" or "soft", and the line of DecodeType.txt ----
    static QString decoder(MainWindow& w) { return KavoPanoPlayer::decoderKindWord(w.decode_str_); }
    static void setDecoder(MainWindow& w, const QString& decoder) {
        w.decode_str_ = KavoPanoPlayer::decoderKindOf(decoder.toStdString()).value();
    }
    static QString decodeTypeLine(MainWindow& w) { return w.decodeTypeLine; }
    static void clearDecodeTypeLine(MainWindow& w) { w.decodeTypeLine.clear(); }
    // Reads the decoder from DecodeType.txt again, as the window does when it starts.
    static void readDecodeType(MainWindow& w) { w.InitDecodeType(); }
};
