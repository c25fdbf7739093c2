// Playback: opening a medium and the play request, the engine's callbacks,
// progress, volume and the landing page.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "ui/common/Feedback.h"
#include "ui/common/Product.h"
#include "lens/lensCodes.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "base/Logger.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "ui/dialogs/OpenUrlDialog.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/mainwindow/Projections.h"
#include "panoplayer/QtPanoPlayer.h"
#include "ui/mainwindow/SliderTime.h"
#include "ui/mainwindow/TimeText.h"
#include "ui/mainwindow/TitleBar.h"
#include "panoplayer/VideoPlugin.h"
#include "ui/mainwindow/VolumeSllider.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cstring>

using KavoPanoPlayer::PanoPlayerOption;
using KavoPanoPlayer::PluginOption;
using namespace mainwindow;

// ---- free helpers -----------------------------------------------------------

bool IsSupportedMediaFile(const QString& path, bool* isImage) {
    // Only the last suffix counts, and without one the text is empty and matches neither list.
    const QString suffix = QFileInfo(path).suffix();
    static const QStringList videos{"mp4", "MP4", "mov", "MOV", "flv", "FLV"};
    static const QStringList images{"JPG", "jpg", "JPEG", "jpeg"};
    if (videos.contains(suffix)) {
        *isImage = false;
        return true;
    }
    if (images.contains(suffix)) {
        *isImage = true;
        QImageReader reader(path);
        // The reader would otherwise go by the file name, which is the very thing to be checked
        // here.
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format();
        return format == "JPEG" || format == "jpeg" || format == "JPG" || format == "jpg";
    }
    *isImage = false;
    // A false result with *isImage false means an unknown suffix; with *isImage true it means a
    // photo suffix on content that is no JPEG.
    return false;
}

bool isStreamAddress(const QString& path) {
    // Four schemes are accepted, compared without regard to case; a path that starts with a drive
    // letter or a slash falls through to false.
    for (const char* scheme : {"rtmp://", "rtsp://", "http://", "https://"})
        if (path.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
    return false;
}

QString displayFileName(const QString& path) {
    // qMax picks the later of the two separators, so mixed paths work too: "D:/a\b.mov" has them
    // at 2 and 4 and gives "b.mov".
    const int cut = qMax(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

int renderModelForDevice(int deviceType, bool stream) {
    switch (deviceType) {
    case 1:
    case 2:
    case PANO_DEVICE_ONE_LENS: return MODEL_DEVICE_SPHERE_FISHEYE;
    case PANO_DEVICE_K7:
    case PANO_DEVICE_K8:
    case PANO_DEVICE_K9:
    case PANO_DEVICE_TWO_LENS: return MODEL_DEVICE_SPHERE_DUAL;
    // A file without a known device still gets a model, while for a stream -1 leaves the question
    // open.
    default: return stream ? -1 : MODEL_DEVICE_SPHERE;
    }
}

// ---- opening media ------------------------------------------------------------

void MainWindow::setPageStretch(bool display) {
    // The landing page and the display frame take the whole area in turn.
    ui->gridLayout_2->setColumnStretch(0, display ? 0 : 1);
    // The two columns always get opposite values: 1 and 0 for the landing page, 0 and 1 for the
    // display.
    ui->gridLayout_2->setColumnStretch(2, display ? 1 : 0);
}

void MainWindow::showDisplayPage() {
    // The view's visibility stands for the whole page, so a second call costs nothing.
    // showLandingPage must hide glWidget, or the next medium would never bring this page back.
    if (glWidget->isVisible()) return;
    setPageStretch(true);
    ui->drop_frame_->hide();
    ui->displayFrame->show();
    glWidget->show();
    setAcceptDrops(true);
}

void MainWindow::showUnsupportedFile(const QString& title, bool wait) {
    Feedback::Content notice = Feedback::notice(tr("File format not supported!") + "(.mp4, .mov, .flv, .jpeg)");
    notice.title = title;
    Feedback* box = Feedback::build(this, notice);
    // The box belongs to Qt from here and is gone once it closes, in both branches.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (wait) {
        box->exec();
    } else {
        box->show();
    }
    // Without wait this is reached while the box is still on screen, so it does not mean the user
    // has answered.
    dropReady = true;
}

// Its callers set isImageMedia first, because the list entry copies that flag and playControl
// reads it.
void MainWindow::openLocalFile(const QString& path) {
    if (!path.isEmpty()) titleBar->showFile(displayFileName(path), path);
    pendingItems.append({path, isImageMedia.load(), true});
    std::memset(&probeInfo, 0, sizeof probeInfo);
    // The file is probed here for the list's duration and once more in playControl, which fills
    // mediaInfo and not this record.
    panoMediaInfo(local8(path).constData(), &probeInfo);
    // Runs directly, so the entry is in the list before playback begins and playControl can store
    // the view mode for it.
    OnDurationChanged(probeInfo.duration / 1000);
    isStreamMedia = false;
    playControl(path);
}

void MainWindow::OnOpenFileActTrigged() {
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Browse"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        "Videos(*.mp4 *.mov *.flv *.jpg);;Images(*.jpg)");
    if (file.isEmpty()) return;
    bool image = false;
    if (!IsSupportedMediaFile(file, &image)) {
        // The flag follows the chosen file even when that file is then refused.
        isImageMedia = image;
        showUnsupportedFile(kvproduct::kName, true);
        return;
    }
    isImageMedia = image;
    // Done only for a file that passed the test; a refused one leaves the working folder
    // unchanged.
    QDir::setCurrent(QFileInfo(file).absolutePath());
    openLocalFile(QDir::toNativeSeparators(file));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only a drag with exactly one item is accepted. Several files at once are not taken, so
    // dropEvent need only look at the first.
    if (event->mimeData()->hasUrls() && event->mimeData()->urls().size() == 1) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    // An address that is no local file turns into an empty path, which has no suffix and ends in
    // the unsupported notice.
    const QString path = QDir::toNativeSeparators(urls.first().toLocalFile());
    Logger::errorf("Drop : playing drop file %s", local8(path).constData());
    openDroppedFile(path, "drop the invocation path: ", true);
}

// Returns true when the file was handed on for playing, which says nothing about whether the
// player could open it. openedLog is the text put before the path in the log.
bool MainWindow::openDroppedFile(const QString& path, const char* openedLog, bool waitForBox) {
    bool image = false;
    const bool supported = IsSupportedMediaFile(path, &image);
    isImageMedia = image;
    if (!supported) {
        // The box is titled with the product's name here, while openFromCommandLine uses the path.
        showUnsupportedFile(kvproduct::kName, waitForBox);
        return false;
    }
    if (!path.isEmpty()) Logger::errorf("%s%s", openedLog, local8(path).constData());
    openLocalFile(path);
    return true;
}

void MainWindow::openFromCommandLine(QString path, int flag) {
    Logger::errorf("RightKey Open Application:%s", local8(path).constData());
    if (path.isEmpty()) return;
    // Decided before the suffix is looked at, because an address need not end in a known one.
    if (isStreamAddress(path)) {
        Logger::errorf("Please enter the correct url.");
        titleBar->showFile(displayFileName(path), path);
        showDisplayPage();
        if (flag == 1) OnOriginalViewClicked();
        playStream(path);
        return;
    }
    bool image = false;
    const bool supported = IsSupportedMediaFile(path, &image);
    isImageMedia = image;
    if (supported)
        openLocalFile(path);
    else
        showUnsupportedFile(path, true);
}

void MainWindow::OnOpenUrlActTrigged() {
    Logger::errorf("titlebar: Open the network streaming interface");
    openUrlDialog->loadUrlHistory();
    openUrlDialog->setFixedSize(400, 240);
    if (openUrlDialog->exec() != QDialog::Accepted) {
        // The save choice lives in the dialog, and playStream reads it for every stream, so it may
        // not survive a cancel.
        openUrlDialog->resetSaveToLocal();
        return;
    }
    const QString url = openUrlDialog->takeUrl();
    if (url.isEmpty()) {
        Feedback::run(this, Feedback::message(tr("Please enter the correct url.")));
        return;
    }
    titleBar->showFile(url, url);
    showDisplayPage();
    playStream(url);
}

// Plays a network stream, recorded to a file where the URL dialog asks for it.
void MainWindow::playStream(const QString& url) {
    // Cleared first, so a stream without the save option does not inherit the setting of the one
    // before.
    saveToLocal = false;
    if (openUrlDialog->isSaveToLocal()) {
        saveToLocal = true;
        saveToLocalPath = openUrlDialog->saveToLocalPath();
    }
    playList->clearCurrentRow();
    // From here the bar shows the stream controls, videoProgressed ignores positions and export
    // stays off.
    isStreamMedia = true;
    isImageMedia = false;
    playControl(url);
    currentUrl = url;
}

BottomBar::Media MainWindow::barMedia() const {
    if (isStreamMedia) return BottomBar::Media::Stream;
    return isImageMedia.load() ? BottomBar::Media::Photo : BottomBar::Media::Video;
}

void MainWindow::playControl(QString path) {
    // A recording ends with the medium it was made from. The level then comes from the slider,
    // because the plugin was just set to 0.
    if (isRecording) {
        if (auto* plugin = videoPlugin.load()) plugin->setVolume(0);
        isRecording = false;
        saveToLocal = false;
        volume = sliderValue();
        if (auto* plugin = videoPlugin.load()) plugin->setVolume(float(volume));
    }
    // Nothing to play: the controls and the current medium stay as they are, and only dropReady is
    // given back.
    if (path.isEmpty()) {
        dropReady = true;
        return;
    }
    bottomBar->resetSlider();
    if (!bottomBar->isVisible()) bottomBar->show();
    restartBottomBarTimer();

    const bool photo = isImageMedia.load();
    // Export waits for a new medium's size (OnSetFileMsgActionSlot): the
    // form would offer 0 x 0 or the last medium's size. A replay keeps it.
    if (path != currentPath) pluginMediaInfo = KavoPanoPlayer::PluginMediaInfo{};
    // cyclePlaySlot comes through here with the same path, so the size is kept and export stays
    // enabled across a replay.
    const bool sizeKnown = !isStreamMedia && pluginMediaInfo.width > 0 && pluginMediaInfo.height > 0;
    bottomBar->showControlsFor(barMedia());
    bottomBar->setExportReady(sizeKnown);
    titleBar->setCaptureEnabled(true);
    titleBar->setFileInfoEnabled(true);
    titleBar->setExportEnabled(sizeKnown);
    titleBar->setViveEnabled(true);
    titleBar->setRecordEnabled(!photo);

    qDebug() << path;
    // Named and not a temporary, because both the probe and the player's source use its bytes.
    const QByteArray localPath = local8(path);
    Logger::errorf("Drop Error : drop file to button collapse 1");
    showDisplayPage();
    Logger::errorf("Drop Error : drop file to button collapse 2");
    // The window's keys (Space, the arrows) act on the new medium at once: the
    // focus may still be on a title-bar button or the landing page's button,
    // which would take them for themselves.
    setFocus(Qt::OtherFocusReason);

    int pluginType = KavoPanoPlayer::PluginType_VIDEO;
    // Set back for each medium, so a failed probe cannot leave the lens model of the last one in
    // force.
    renderModel = -1;
    std::memset(&mediaInfo, 0, sizeof mediaInfo);
    bool read;
    if (isStreamMedia) {
        PanoStreamInfoRecord stream{};
        read = panoStreamInfo(localPath.constData(), 10000000LL, &stream);
        mediaInfo = stream.info;
    } else {
        read = panoMediaInfo(localPath.constData(), &mediaInfo);
    }
    std::string calibration;
    if (!read) {
        if (path.endsWith(".jpg", Qt::CaseInsensitive)) pluginType = KavoPanoPlayer::PluginType_PHOTO;
    } else {
        // The probed content decides, not isImageMedia, which came from the suffix and drives only
        // the controls.
        pluginType = mediaInfo.mediaKind == PANO_MEDIA_KIND_IMAGE ? KavoPanoPlayer::PluginType_PHOTO
                                                                  : KavoPanoPlayer::PluginType_VIDEO;
        renderModel = renderModelForDevice(mediaInfo.deviceType, isStreamMedia);
        calibration = mediaInfo.calibration;
    }
    Logger::errorf(" MainWindow::playControl calibration:%s", calibration.c_str());

    PanoPlayerOption option;
    option.pluginParams = KavoPanoPlayer::PluginParams{};
    option.pluginParams.pluginType = pluginType;
    // The prefix "http" covers https as well. These sources are passed on as UTF-8, other paths in
    // the local encoding.
    const bool network = path.startsWith("http", Qt::CaseInsensitive) ||
                         path.startsWith("rtmp", Qt::CaseInsensitive) || path.startsWith("rtsp", Qt::CaseInsensitive);
    option.pluginParams.sources = {network ? path.toUtf8().toStdString() : localPath.toStdString()};
    option.pluginParams.calibration = calibration;
    option.pluginParams.noFade = true;
    option.pluginParams.deviceModel = renderModel;
    currentPath = path;

    KavoPanoPlayer::ViewParams& view = option.viewParams;
    view.yaw = float(initialYaw);
    view.pitch = float(initialPitch);
    view.persFov = float(persFov);
    view.persFovMin = float(persFovMin);
    view.persFovMax = float(persFovMax);
    // For a projection with a field of view but no pitch, only the field of view changes and
    // initialPitch stays. With no entry for viewMode, both stay.
    if (const Projection* projection = projectionFor(viewMode)) {
        view.persFov = projection->openFov.value_or(view.persFov);
        view.pitch = projection->openPitch.value_or(view.pitch);
    }
    view.viewMode = viewMode;

    std::vector<PluginOption> options;
    options.emplace_back(KavoPanoPlayer::kOptionHwDecoder, decode_str_.toStdString(),
                         KavoPanoPlayer::PluginOptionCategory_CODEC);
    // Kept beside the option because the option list is local to this call.
    isSoftDecode = (decode_str_ == "soft");
    // Stopped before play() and taken up again in OnSetFileMsgActionSlot when the new medium is
    // ready.
    stopCycle();
    if (path.startsWith("rtsp", Qt::CaseInsensitive))
        options.emplace_back("rtsp_transport", "udp", KavoPanoPlayer::PluginOptionCategory_FORMAT);

    Logger::errorf(" panoPlayer->play ****** pre");
    panoPlayer->play(option, options);
    Logger::errorf(" panoPlayer->play ****** next");

    playList->setFileViewMode(currentPath, viewMode);
    // Only after play(): the options were to carry the -1 of an unknown model.
    if (renderModel == -1) renderModel = 0;
    Logger::errorf(" Save file to playList.");
}

// ---- engine callbacks (engine threads) ------------------------------------------

void MainWindow::onPanoPlayerPluginStatusChanged(int status, std::string text) {
    Logger::errorf("onPanoPlayerPluginStatusChanged()");
    qDebug() << "onPanoPlayerPluginStatusChanged()";
    const char* name = KavoPanoPlayer::panoPluginStatusName(status);
    // An unnamed status gives an empty text and is not logged.
    if (*name) Logger::errorf("%s", name);
    switch (status) {
    case KavoPanoPlayer::PanoPluginStatus_PLAYING:
        if (panoPlayer) {
            // The pointer is stored on an engine thread and read on the GUI thread, which is why
            // it is loaded and stored as a whole. The cast lets only a video plugin through.
            if (auto* plugin = dynamic_cast<KavoPanoPlayer::VideoPlugin*>(panoPlayer->getPlugin())) videoPlugin = plugin;
        }
        // A medium that plays needs the same steps as one that is ready: controls, volume and
        // dropReady.
        [[fallthrough]];
    case KavoPanoPlayer::PanoPluginStatus_PREPARED:
        if (!isImageMedia.load()) {
            emit setPlayUISig(true);
            // applyVolume reads the slider, and widgets may be touched only on the GUI thread, so
            // the call is queued there.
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
        // Queued, because the bottom bar is a widget too. The end has already been handled here by
        // the time the bar rewinds.
        QMetaObject::invokeMethod(this, [this] { resetProgress(); }, Qt::QueuedConnection);
        // A photo has no run to repeat, so only other media ask for another round.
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

// Passes the position and the duration on and drops the middle value. The signal takes the numbers
// away from the engine thread.
void MainWindow::onPanoPlayerPluginProgress(int position, int, int duration) { emit processSig(position, duration); }

void MainWindow::onPanoPlayerPluginFps(int*) {}

void MainWindow::onScreenShot(ScreenShot*) {}

void MainWindow::onPanoPlayerLoading() {}

void MainWindow::onPanoPlayerLoaded() {
    qDebug() << "onPanoPlayerLoaded";
    Logger::errorf("onPanoPlayerLoaded");
    // The size can be asked for from now on, which is what OnSetFileMsgActionSlot does.
    emit setFileMsgActionSig(true);
}

void MainWindow::onPanoPlayerError(int) {
    qDebug() << "Player Play Error";
    Logger::errorf("Player Play Error ");
    // A failed open must release dropReady as well, since the success path that normally does so
    // is not taken.
    QMetaObject::invokeMethod(this, [this] { dropReady = true; }, Qt::QueuedConnection);
}

// ---- playback state (GUI thread) ------------------------------------------------

void MainWindow::applyVolume() {
    // The slider holds the level the user wants, so a newly opened medium takes it from there.
    volume = sliderValue();
    if (auto* plugin = videoPlugin.load()) plugin->setVolume(float(volume));
}

void MainWindow::resetProgress() {
    bottomBar->rewind();
}

void MainWindow::OnSetPlayUISlot(bool flag) { bottomBar->setPlaying(flag); }

void MainWindow::updateProcess(long playProgress, long duration) {
    // The length goes first, so the bar has its range before it is given a position in it.
    videoLengthChanged(duration);
    videoProgressed(playProgress);
}

void MainWindow::videoLengthChanged(long length) {
    // A length of 0 or less means it is not known yet; the last good value stays, and the time
    // bubble goes on using it.
    if (length <= 0) return;
    durationMs = length;
    bottomBar->setDuration(length);
}

void MainWindow::videoProgressed(qint64 position) {
    // The bar follows the position only for video files.
    if (isImageMedia.load() || isStreamMedia) return;
    bottomBar->showPosition(position);
}

void MainWindow::videoProgressSliderMoved(int position) {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    plugin->seekTo(position);
    // Shown at once, without waiting for the engine's next progress report.
    bottomBar->showTime(position);
}

void MainWindow::videoSliderPercentSlot(double percent, bool flage) {
    if (!flage) {
        if (sliderTime->isVisible()) sliderTime->hide();
        // Lowered with the bubble, so the next hover starts again with a move and a fresh time.
        sliderBubbleShown = false;
        return;
    }
    const QString text = bubbleTimeText(durationMs, percent);
    // True only for the call right after the bubble appeared. That call leaves it in place and
    // lowers the flag; the following ones move it again.
    if (sliderBubbleShown) {
        sliderTime->show();
        sliderBubbleShown = false;
        return;
    }
    // Centres the bubble over the pointed place. With the window at x 100, progressX 400 and a
    // bubble 60 wide, the left edge is 100 + 400 - 30 = 470.
    const int left = int(x() + bottomBar->progressX(percent) - sliderTime->width() / 2);
    sliderTime->move(left, bottomBar->y() - sliderTime->height());
    sliderTime->showTime(text);
    if (!sliderTime->isVisible()) {
        sliderTime->show();
        sliderBubbleShown = true;
    }
}

// Plays the same path again, which playControl recognises as a replay.
void MainWindow::cyclePlaySlot() { playControl(currentPath); }

void MainWindow::OnSetFileMsgActionSlot(bool) {
    qDebug() << "Player Play End";
    Logger::errorf("Player Play End ");
    dropReady = true;
    if (panoPlayer && panoPlayer->getPlugin()) {
        // The old size is dropped before the plugin is asked, and only the first of the reported
        // entries is used.
        pluginMediaInfo = KavoPanoPlayer::PluginMediaInfo{};
        const auto infos = panoPlayer->getPlugin()->getMediaInfo();
        if (!infos.empty()) pluginMediaInfo = infos[0];
    }
    const int w = pluginMediaInfo.width, h = pluginMediaInfo.height;
    if (w == 0 && h == 0) {
        titleBar->setFileInfoEnabled(false);
        return;
    }
    titleBar->setFileInfoEnabled(true);
    // A height of 0 gives the ratio 0, which matches none of the tests below and avoids the
    // division.
    const float ratio = h ? float(w) / float(h) : 0.0f;
    const bool sizeKnown = w > 0 && h > 0 && !isStreamMedia;
    // Set a second time because playControl saw only whether a size was known, not its
    // proportions.
    titleBar->setExportEnabled(sizeKnown && !(ratio == 1.0f || ratio == 4.0f));
    bottomBar->setExportReady(sizeKnown);
    // The first test uses whole-number division and takes 2.5 for 2, while 1:1 and 4:1 must be
    // exact. 4096 x 2048 gets the perspective view, 1280 x 720 the original one.
    if ((h && w / h == 2) || ratio == 1.0f || ratio == 4.0f)
        OnPersViewClicked();
    else
        OnOriginalViewClicked();
    if (rotateLeft || rotateRight) {
        startRotation();
    } else {
        panoPlayer->setAutoRotation(false, kRotationSpeed);
        rotationRunning = false;
    }
    // Starting or stopping comes last, after the view has been chosen above.
    if (cycleProjection)
        startCycle();
    else
        stopCycle();
}

void MainWindow::playBtnClicked() {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    if (plugin->isPlaying()) {
        // Only the running state ends. rotateLeft, rotateRight and cycleProjection keep the user's
        // choice, from which the next press starts both again.
        if (rotationRunning) stopRotation();
        if (cycleRunning) stopCycle();
        // Only the plugin is silenced; volume and the slider keep the level for the resume below.
        plugin->setVolume(0);
        plugin->pause();
        return;
    }
    if (!rotationRunning && (rotateLeft || rotateRight)) startRotation();
    if (!cycleRunning && cycleProjection) startCycle();
    // Set before start(), because the pause left the plugin at 0 and the first moments would be
    // silent.
    volume = sliderValue();
    plugin->setVolume(float(volume));
    plugin->start();
}

void MainWindow::seekVideoTo(qint64 ms) {
    // The player counts in int milliseconds, enough for about 24 days.
    if (auto* plugin = videoPlugin.load()) plugin->seekTo(int(ms));
}

// ---- volume ---------------------------------------------------------------------

int MainWindow::sliderValue() const { return volumePopup->level(); }

void MainWindow::setSliderValue(int value) { volumePopup->setLevel(value); }

void MainWindow::setVolumeStyles(bool muted) {
    volumePopup->showMuted(muted);
    bottomBar->showMuted(muted);
}

// The argument is ignored and the slider is read instead, so the two cannot disagree. A level of 0
// counts as muted.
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
        // Lowered before the slider moves. The level comes from volume, which kept the value from
        // before the mute.
        isMuted = false;
        setSliderValue(int(volume));
        plugin->setVolume(float(volume));
        volumePopup->showLevelTip(volume);
        setVolumeStyles(false);
        return;
    }
    isMuted = true;
    // Kept aside because setVolume stores the slider's level in volume, and would store 0 if it
    // runs when the slider drops below.
    const double remembered = sliderValue();
    plugin->setVolume(0);
    setSliderValue(0);
    // Puts the level back after the slider has moved. Muted at 40, the slider shows 0 while volume
    // holds 40, and the next press returns to 40.
    volume = remembered;
    isMuted = true;
    setVolumeStyles(true);
}

void MainWindow::AddVolumeSlot() {
    // From a mute the level climbs from silence: with 40 remembered, one step gives 5 and not 45.
    if (isMuted) volume = 0;
    // The top is held at 100, so 98 goes to 100 and not to 103.
    volume = qMin(volume + 5, 100.0);
    setSliderValue(int(volume));
    volumePopup->showLevelTip(volume);
}

void MainWindow::SubVolumeSlot() {
    // The bottom is held at 0, so 3 goes to 0. The plugin is not called here; the new level is
    // handed to the slider.
    volume = qMax(volume - 5, 0.0);
    setSliderValue(int(volume));
    volumePopup->showLevelTip(volume);
}

// ---- the landing page and failures -------------------------------------------------

void MainWindow::showLandingPage(bool fromFailure) {
    bottomBar->clearDuration();
    bottomBar->hide();
    // Empty names take the last medium's name off the title bar.
    titleBar->showFile(QString(), QString());
    // This also arms showDisplayPage, which does nothing as long as the view is visible.
    glWidget->hide();
    ui->displayFrame->hide();
    setPageStretch(false);
    titleBar->setExportEnabled(false);
    titleBar->setViveEnabled(false);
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
    // This runs on each return to the page. Qt keeps one entry per filter object, so events are
    // not delivered twice.
    ui->drop_frame_->installEventFilter(this);
    centralWidget()->installEventFilter(this);
    if (!fromFailure) ui->chose_drop_label_->setStyleSheet(kLogoStyle);
}

void MainWindow::OnDeleteCurrentPlay() {
    auto* plugin = videoPlugin.load();
    // A photo may leave videoPlugin pointing at no video of its own, so only other media are
    // stopped.
    if (plugin && !isImageMedia.load()) plugin->stop();
    showLandingPage(false);
}

void MainWindow::NoticePlayFailed() {
    // More errors can arrive while the message is open, as it keeps handling events; the flag
    // holds it to one box at a time.
    if (failNoticeShown) return;
    failNoticeShown = true;
    // The text is chosen before the box opens, by the kind of medium that is current at that
    // moment.
    const QString text = isStreamMedia ? tr("Play failed! Cannot read media data from RTMP/FLV/HLS url.")
                                       : tr("Play failed! Please check the format of the video or image.");
    Feedback::run(this, Feedback::message(text));
    failNoticeShown = false;
    dropReady = true;
    // Comes after the user has closed the message, so the failed medium's page stays behind it
    // until then.
    showLandingPage(true);
}

void MainWindow::CaptureSlot(ScreenShot*) {}
