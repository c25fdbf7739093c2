// The player's only top-level window: frameless, owning the panorama player,
// its GL host widget, every bar, pop-up and dialog, and the state of the
// medium being played. The listener callbacks run on engine threads and only
// emit this window's signals, which arrive as queued calls on the GUI thread.
#pragma once

#include "ui/mainwindow/BottomBar.h"
#include "ui/mainwindow/FramelessWidget.h"
#include "ui/common/MainWindowHost.h"
#include "panoplayer/DecoderKind.h"
#include "panoplayer/PanoPlayer.h"
#include "panoplayer/PanoPlayerOption.h"
#include "mediainfo/mediainfo.h"

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <string>

class BufferDialog;
class DecodeDialog;
class ExportDialog;
class HtcQglRenderer;
class Feedback;
class FileInformation;
class LanguageDialog;
class MoreFeature;
class OpenUrlDialog;
class Play_List;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QTimer;
class SkipFrameConfigDlg;
class SliderTime;
class TaskListLabel;
class TitleBar;
class Ui_MainWindow;
class VideoTypeDlg;
class VolumeSllider;

namespace KavoPanoPlayer {
class GLSurfaceWidget;
class HtcPanoPlayer;
class QtPanoPlayer;
class VideoPlugin;
}  // namespace KavoPanoPlayer
using KavoPanoPlayer::ScreenShot;

// True for the suffixes the window plays; sets *isImage for JPEG names (whose
// content must then be JPEG too).
bool IsSupportedMediaFile(const QString& path, bool* isImage);
// A command-line argument that names a network stream: it starts with
// rtmp://, rtsp://, http:// or https://, in any case.
bool isStreamAddress(const QString& path);
// The last component of a path, for either separator.
QString displayFileName(const QString& path);
// Render device model for a device type read from a medium.
int renderModelForDevice(int deviceType, bool stream);

class MainWindow : public FramelessWidget,
                   public KavoPanoPlayer::IPanoPlayerPluginListener,
                   public KavoPanoPlayer::ScreenShotListener,
                   public KavoPanoPlayer::IPanoPlayerListener,
                   public MainWindowHost {
    Q_OBJECT
    friend class MainWindowTestAccess;

public:
    MainWindow(QWidget* parent, QString locale, QString iniPath, QSize size);
    ~MainWindow() override;

    // Start-up: the saved play list, a medium named on the command line
    // (flag 1: shown in the panoramic view), the update check.
    void initPlayList();
    void openFromCommandLine(QString path, int flag);
    void requestVersionFile();
    // Ends the program as closing the window does, without asking anything
    // (the system asks it to end): a running export is stopped, a dialog
    // open at the time is closed with the rest, and a failure on the way out
    // (a play list that cannot be saved) is logged, never shown in a box.
    void quitOnRequest();

    // What the bars, pop-ups, the play list and the dialogs ask of the window.
    QString getUiLanguage() const override { return uiLanguage; }
    bool isImageMediaLoaded() const override { return isImageMedia.load(); }
    bool isStreamMediaLoaded() const override { return isStreamMedia; }
    bool hasVideoPlugin() const override { return videoPlugin.load() != nullptr; }
    qint64 mediaDurationMs() const override { return durationMs; }
    qint64 playbackPositionMs() const override;
    void seekVideoTo(qint64 ms) override;
    bool isFullScreenMode() const override { return isFullScreen; }
    bool isMaximizedMode() const override { return isMaximized; }
    void snapLeftHalf() override;
    void snapRightHalf() override;
    void restoreDefaultSize() override;
    bool isHeadsetModeOn() const override;
    bool isSoftDecodeChosen() const override { return isSoftDecode; }
    bool isDropReady() const override { return dropReady; }
    void setDropReady(bool ready) override { dropReady = ready; }
    bool rotateLeftFlag() const override { return rotateLeft; }
    bool rotateRightFlag() const override { return rotateRight; }
    bool cycleProjectionFlag() const override { return cycleProjection; }
    void setRotationFlags(bool left, bool right) override {
        rotateLeft = left;
        rotateRight = right;
    }
    void setCycleProjectionFlag(bool on) override { cycleProjection = on; }
    void applyRotationAndCycle() override;
    // The projection cycle's step; tests shorten it.
    void setCycleIntervalMs(int ms) { cycleMs = ms; }

    // Engine callbacks (engine threads, MainWindowEngine.cpp): they only emit
    // the signals below.
    void onPanoPlayerPluginStatusChanged(int status, std::string text) override;
    void onPanoPlayerPluginProgress(int position, int reserved, int duration) override;
    void onPanoPlayerPluginFps(int* counts) override;
    void onScreenShot(ScreenShot* shot) override;
    void onPanoPlayerLoading() override;
    void onPanoPlayerLoaded() override;
    void onPanoPlayerError(int code) override;

signals:
    // Hops from the engine threads to the GUI thread.
    void processSig(long process, long duration);
    void captureSig(ScreenShot* screenShot);
    void playErrorSig();
    void cyclePlay();
    void setFileMsgActionSig(bool is_show);
    void setPlayUISig(bool flag);

public slots:
    // The window's commands, as its bars, menus and keys give them.
    void playBtnClicked() override;
    void AddVolumeSlot() override;
    void SubVolumeSlot() override;
    void setFullscreen();
    void QuitFullScreen();
    void setMaximize() override;
    void ShowHelpMenu();
    void ShowFileMenu();
    void ShowEditMenu();
    void ShowSetMenu();
    void ShowViewMenu();
    void showMoreFeatureUi();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    // Opening media (MainWindowOpening.cpp).
    void OnOpenFileActTrigged();
    void OnOpenUrlActTrigged();
    void OnSetFileMsgActionSlot(bool is_show);
    // Playing, the progress slider, seeks and the replay (MainWindowProgress.cpp).
    void videoProgressed(qint64 position);
    void videoLengthChanged(long length);
    void videoProgressSliderMoved(int position);
    void videoSliderPercentSlot(double percent, bool flage);
    void updateProcess(long playProgress, long duration);
    void OnSetPlayUISlot(bool flag);
    void cyclePlaySlot();
    // The volume (MainWindowVolume.cpp; its pop-up in MainWindowModes.cpp).
    void setVolume(int iValue);
    void onVolumeBtnClicked();
    void showSetVolumeUi();
    // Back to the landing page (MainWindowLanding.cpp).
    void NoticePlayFailed();
    void OnDeleteCurrentPlay();
    // Capture (MainWindowCapture.cpp).
    void CaptureSlot(ScreenShot* screenShot);
    void OnCapture();
    // The play list panel (MainWindowPlayList.cpp).
    void OnPlayListBtnClicked();
    void SlotPlayList();
    void OnDurationChanged(qint64 duration);
    void OnAddFileToListBtnClicked();
    void OnAddFilesToPlayList(QStringList files);
    void OnPlayListDoubleClicked(QString file_path, int model_type);
    void OnListEmptyHide();
    // Projections (MainWindowProjection.cpp).
    void OnPersViewClicked();
    void OnCurvedViewClicked();
    void OnFisheyeViewClicked();
    void OnLittlePlanetViewClicked();
    void OnOriginalViewClicked();
    void OnAutomaticTypeSlot();
    // Export (MainWindowExport.cpp).
    void OnExportBtnClicked();
    void OnExportFinished(bool is_sucess);
    void OnExportTimerOut();
    void OnStopConverterSlot();
    // Dialogs and the headset (MainWindowDialogs.cpp, MainWindowUpdate.cpp).
    void OnTrigHelp();
    void OnTrigAbout();
    void OnSwitchLanguage();
    void OnFileInformation();
    void OnDecode();
    void OnPlaySet();
    void OnOpenHtcActTrigged();
    void HtcImages(QImage img);
    void OnSoftwareUpdate(QNetworkReply* reply);
    // The window itself (MainWindow.cpp, MainWindowModes.cpp).
    void OnHideBottomBar();
    void OnCloseBtnClicked();
    void choseStandard() {}
    void choseLumo() {}
    void choseDuvels() {}

private:
    // Wiring (MainWindow.cpp).
    void setupWidgets();
    void connectBars();
    void createPlayer();
    void addLanguageAction();
    void InitDecodeType();
    void checkFirstStartFeedback();
    // Opening media (MainWindowOpening.cpp, MainWindowDrop.cpp).
    void playControl(QString path);
    void openLocalFile(const QString& path);
    // A dropped file: opened when supported (logging openedLog and the path),
    // else the "not supported" box, waited for or not. Returns whether it opened.
    bool openDroppedFile(const QString& path, const char* openedLog, bool waitForBox);
    void playStream(const QString& url);
    void showUnsupportedFile(const QString& title, bool wait);
    bool refuseMissingFile(const QString& path, const QString& title, bool wait);
    void showFileNotice(const QString& text, const QString& title, bool wait);
    // How the bar shows the current medium.
    BottomBar::Media barMedia() const;
    // The landing page and the picture's page (MainWindowLanding.cpp).
    void showDisplayPage();
    void setPageStretch(bool display);
    void showLandingPage(bool fromFailure);
    // Progress and volume (MainWindowProgress.cpp, MainWindowVolume.cpp).
    void resetProgress();
    // A seek to `ms` of the playing clip: its end, and so its replay, may come sooner.
    void noteSeek(qint64 ms);
    void applyVolume();
    int sliderValue() const;
    void setSliderValue(int value);
    void setVolumeStyles(bool muted);
    // The play list panel (MainWindowPlayList.cpp).
    void placePlayListControls();
    // Projections and the automatic view changes (MainWindowProjection.cpp).
    // Switches the player and the bar to one of the offered projections.
    void switchViewMode(int mode);
    void startRotation();
    void stopRotation();
    void startCycle();
    void stopCycle();
    // Export (MainWindowExport.cpp).
    bool buildExportArguments(int type);
    int exportSourceWidth() const;
    // Asks before a running export is stopped by closing; true = go on closing.
    bool confirmCloseDuringExport();
    void restoreExportButton();
    // Window modes, keys and the bar's pop-ups (MainWindowModes.cpp).
    void restartBottomBarTimer();
    void stopBottomBarTimer();
    int popupBottom() const;
    void fitTo(const QRect& geometry);
    void restoreSavedGeometry();
    void showFullscreenButtons(bool on);
    void filterPictureMouse(QEvent* event);

    // The state of the current medium.
    std::atomic<bool> isImageMedia{false};
    bool isStreamMedia = false;
    QString uiLanguage;
    bool isMuted = false;
    double volume = 50.0;
    bool dropReady = true;
    bool isSoftDecode = false;
    bool rotateLeft = true;
    bool rotateRight = true;
    bool cycleProjection = true;
    bool rotationRunning = false;
    bool cycleRunning = false;
    int initialPitch = 0;
    int initialYaw = 0;
    PanoMediaInfoRecord probeInfo{};
    KavoPanoPlayer::QtPanoPlayer* panoPlayer = nullptr;
    KavoPanoPlayer::HtcPanoPlayer* htcPlayer = nullptr;  // the same player, with its headset mode
    HtcQglRenderer* htcRenderer = nullptr;
    KavoPanoPlayer::GLSurfaceWidget* glWidget = nullptr;
    int viewMode = VIEW_MODE_PERS;
    int renderModel = -1;
    PanoMediaInfoRecord mediaInfo{};
    // The decoder every play request asks for.
    KavoPanoPlayer::DecoderKind decode_str_ = KavoPanoPlayer::kDefaultDecoderKind;
    std::atomic<KavoPanoPlayer::VideoPlugin*> videoPlugin{nullptr};
    KavoPanoPlayer::PluginMediaInfo pluginMediaInfo;
    Ui_MainWindow* ui = nullptr;
    QSize windowSize;
    QString iniPath;
    bool isFullScreen = false;
    bool isMaximized = false;
    QPoint savedPos;
    QSize savedSize;
    QString currentPath;
    QString decodeTypeLine;
    QString exportOutputPath;
    QStringList exportArguments;
    VideoTypeDlg* videoTypeDialog = nullptr;
    BottomBar* bottomBar = nullptr;
    TitleBar* titleBar = nullptr;
    Feedback* noticeBox = nullptr;
    VolumeSllider* volumePopup = nullptr;
    MoreFeature* moreFeature = nullptr;
    SliderTime* sliderTime = nullptr;
    QNetworkAccessManager* networkManager = nullptr;
    Play_List* playList = nullptr;
    QPushButton* playListButton = nullptr;
    bool playListOpen = true;
    struct PendingItem {
        QString path;
        bool isImage;
        bool makeCurrent;
    };
    QList<PendingItem> pendingItems;
    bool listItemAdded = false;
    QTimer* exportTimer = nullptr;
    ExportDialog* exportDialog = nullptr;
    int exportFrame = 1;  // animation frame 1..14, kept across exports
    DecodeDialog* decodeDialog = nullptr;
    FileInformation* fileInformationDialog = nullptr;  // the last one opened
    BufferDialog* bufferDialog = nullptr;
    LanguageDialog* languageDialog = nullptr;
    SkipFrameConfigDlg* skipFrameDialog = nullptr;
    OpenUrlDialog* openUrlDialog = nullptr;
    QString currentUrl;
    QString saveToLocalPath;
    bool saveToLocal = false;
    bool isRecording = false;
    QTimer* playListTimer = nullptr;
    QTimer* cycleTimer = nullptr;
    int cycleMs = 10000;
    QTimer* bottomBarTimer = nullptr;
    int playListStep = 0;
    bool playListOpening = false;
    bool failNoticeShown = false;
    bool quitRequested = false;  // the window closes without questions
    bool sliderBubbleShown = false;
    QPushButton* pauseButton = nullptr;
    QPoint pathStart, pathMiddle, pathEnd;
    TaskListLabel* taskListLabel = nullptr;
    bool barShownByClick = false;
    QPoint pressPos;
    qint64 durationMs = 0;  // duration of the current medium, kept by videoLengthChanged
    // Replays of a medium that ended (cyclePlaySlot), on replayClock's time:
    // where the clip's time 0 of the last run falls (a play request, the
    // view set up for it, Play on a clip resting at its end; a seek ahead
    // moves it) and the clip's length as read when it was opened. A clip
    // that ended too soon for a replay rests at its end until Play.
    bool restingAtEnd = false;
    QElapsedTimer replayClock;
    qint64 runStartMs = 0;
    qint64 clipLengthMs = 0;

};
