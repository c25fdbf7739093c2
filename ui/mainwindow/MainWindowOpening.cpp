// Opening media: the file and URL dialogs, the command line, handing a
// medium to the player, and what follows once the player knows its size.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "ui/common/Feedback.h"
#include "ui/common/Product.h"
#include "lens/lensCodes.h"
#include "base/Logger.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "ui/dialogs/OpenUrlDialog.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/mainwindow/Projections.h"
#include "panoplayer/QtPanoPlayer.h"
#include "ui/mainwindow/TitleBar.h"
#include "panoplayer/VideoPlugin.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QTimer>

#include <cstring>

using KavoPanoPlayer::PanoPlayerOption;
using KavoPanoPlayer::PluginOption;
using namespace mainwindow;

// Turns a local path, a command-line argument or a typed address into a running medium. The routes
// first settle isImageMedia and isStreamMedia, then call playControl, which reads those flags to
// pick the probe and the buttons and hands the player its options. Local files also pass through
// pendingItems into the play list before they play. OnSetFileMsgActionSlot finishes the job once
// the player can report a size: it enables export, picks the opening view and resumes rotation and
// projection cycling. The flags must be right before playControl runs, since it is given only the
// path.
bool IsSupportedMediaFile(const QString& path, bool* isImage) {
    const QString suffix = QFileInfo(path).suffix();
    // The match is exact, so the lists carry the all-lower and all-upper spelling of each suffix.
    // The suffix is the text after the last dot: "a.b.mp4" counts as "mp4".
    static const QStringList videos{"mp4", "MP4", "mov", "MOV", "flv", "FLV"};
    static const QStringList images{"JPG", "jpg", "JPEG", "jpeg"};
    if (videos.contains(suffix)) {
        *isImage = false;
        return true;
    }
    if (images.contains(suffix)) {
        *isImage = true;
        // A photo must also be a JPEG by its content. A PNG renamed to .jpg gives the format "png"
        // and is refused, although *isImage is already true by then.
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format();
        return format == "JPEG" || format == "jpeg" || format == "JPG" || format == "jpg";
    }
    *isImage = false;
    return false;
}

// The scheme has to stand at the very start, in upper or lower case, with its "://". A file merely
// named "http.mp4" is therefore no stream.
bool isStreamAddress(const QString& path) {
    for (const char* scheme : {"rtmp://", "rtsp://", "http://", "https://"})
        if (path.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
    return false;
}

// Both separators count, whichever comes last. In "C:\clips\a.mp4" the last one is at index 8, so
// the name starts at 9; with no separator lastIndexOf gives -1 and the whole text is returned.
QString displayFileName(const QString& path) {
    const int cut = qMax(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

// Chooses the lens model from the device type in the probed record. An unknown device is taken as
// a plain sphere for a file, but gives -1 for a stream, the same value playControl uses while no
// model is known.
int renderModelForDevice(int deviceType, bool stream) {
    switch (deviceType) {
    case 1:
    case 2:
    case PANO_DEVICE_ONE_LENS: return MODEL_DEVICE_SPHERE_FISHEYE;
    case PANO_DEVICE_K7:
    case PANO_DEVICE_K8:
    case PANO_DEVICE_K9:
    case PANO_DEVICE_TWO_LENS: return MODEL_DEVICE_SPHERE_DUAL;
    default: return stream ? -1 : MODEL_DEVICE_SPHERE;
    }
}

void MainWindow::showUnsupportedFile(const QString& title, bool wait) {
    showFileNotice(tr("File format not supported!") + "(.mp4, .mov, .flv, .jpeg)", title, wait);
}

// A path that names no file is refused as missing, whatever its suffix: a
// photo's test of its content and a video's failed open would each blame the
// format. True when refused.
bool MainWindow::refuseMissingFile(const QString& path, const QString& title, bool wait) {
    // An empty path is not refused here, so a caller that cannot use one has to test for it first,
    // as openFromCommandLine does.
    if (path.isEmpty() || QFileInfo::exists(path)) return false;
    showFileNotice(tr("This file does not exist!"), title, wait);
    return true;
}

// With wait set, the call returns only after the user has closed the box; otherwise the box stays
// open while the program goes on.
void MainWindow::showFileNotice(const QString& text, const QString& title, bool wait) {
    Feedback::Content notice = Feedback::notice(text);
    notice.title = title;
    Feedback* box = Feedback::build(this, notice);
    // Qt deletes the box when it closes, so the pointer must not be used after exec() or kept
    // after show().
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (wait) {
        box->exec();
    } else {
        box->show();
    }
    // A refused file never reaches the player, so no engine callback would set this again; it is
    // set here instead.
    dropReady = true;
}

// Expects isImageMedia to be set for this file already. It adds the file to the play list as the
// current entry, then plays it.
void MainWindow::openLocalFile(const QString& given) {
    // The absolute path: the export hands it to programs that run elsewhere,
    // and the working folder may change while the file is open.
    const QString path = QFileInfo(given).isRelative() && !given.isEmpty()
                             ? QDir::toNativeSeparators(QFileInfo(given).absoluteFilePath())
                             : given;
    if (!path.isEmpty()) titleBar->showFile(displayFileName(path), path);
    // Queued just before OnDurationChanged, which takes the entry from the front of the queue. The
    // two calls belong together: an entry without its call would be given the next file's
    // duration.
    pendingItems.append({path, isImageMedia.load(), true});
    // Cleared first, so that nothing of the last probed file remains in fields this probe does not
    // fill.
    std::memset(&probeInfo, 0, sizeof probeInfo);
    panoMediaInfo(local8(path).constData(), &probeInfo);
    // The record's duration is in microseconds and the list takes milliseconds: 12500000 becomes
    // 12500.
    OnDurationChanged(probeInfo.duration / 1000);
    // Must come before playControl, which would otherwise probe the file as a stream.
    isStreamMedia = false;
    playControl(path);
}

void MainWindow::OnOpenFileActTrigged() {
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Browse"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        "Videos(*.mp4 *.mov *.flv *.jpg);;Images(*.jpg)");
    // A cancelled dialog gives an empty name, and the running medium is left alone.
    if (file.isEmpty()) return;
    bool image = false;
    if (!IsSupportedMediaFile(file, &image)) {
        isImageMedia = image;
        showUnsupportedFile(kvproduct::kName, true);
        return;
    }
    isImageMedia = image;
    // Relative paths resolve against the chosen file's folder from here on.
    QDir::setCurrent(QFileInfo(file).absolutePath());
    openLocalFile(QDir::toNativeSeparators(file));
}

void MainWindow::openFromCommandLine(QString path, int flag) {
    Logger::errorf("RightKey Open Application:%s", local8(path).constData());
    if (path.isEmpty()) return;
    // Streams are sorted out before the test for a missing file, because an address names nothing
    // on disk and would be refused there.
    if (isStreamAddress(path)) {
        Logger::errorf("Please enter the correct url.");
        titleBar->showFile(displayFileName(path), path);
        showDisplayPage();
        // Only the stream branch looks at flag; a local file gets its view from its proportions in
        // OnSetFileMsgActionSlot.
        if (flag == 1) OnOriginalViewClicked();
        playStream(path);
        return;
    }
    if (refuseMissingFile(path, path, true)) return;
    bool image = false;
    const bool supported = IsSupportedMediaFile(path, &image);
    // Stored even for a refused file, and before openLocalFile, which copies the flag into the
    // list entry.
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
        // playStream asks the dialog for this choice even when the stream came from the command
        // line, so a cancelled dialog must not leave it set.
        openUrlDialog->resetSaveToLocal();
        return;
    }
    const QString url = openUrlDialog->takeUrl();
    // Tested before anything is changed, so the current medium keeps playing after the message.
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
    saveToLocal = false;
    if (openUrlDialog->isSaveToLocal()) {
        saveToLocal = true;
        saveToLocalPath = openUrlDialog->saveToLocalPath();
    }
    // A stream has no entry in the play list, so no row may stay marked as the one playing.
    playList->clearCurrentRow();
    // Both flags are set before playControl, which reads them for the probe and for the controls.
    isStreamMedia = true;
    isImageMedia = false;
    playControl(url);
    currentUrl = url;
}

BottomBar::Media MainWindow::barMedia() const {
    // The stream flag is tested first and wins, whatever isImageMedia holds.
    if (isStreamMedia) return BottomBar::Media::Stream;
    return isImageMedia.load() ? BottomBar::Media::Photo : BottomBar::Media::Video;
}

// The common way into the player for files, streams and replays. The steps run in order: end a
// recording, set the controls, probe the medium, build the options, play.
void MainWindow::playControl(QString path) {
    if (isRecording) {
        if (auto* plugin = videoPlugin.load()) plugin->setVolume(0);
        isRecording = false;
        saveToLocal = false;
        // The level is read back from the slider, so the mute above leaves no trace in volume.
        volume = sliderValue();
        if (auto* plugin = videoPlugin.load()) plugin->setVolume(float(volume));
    }
    if (path.isEmpty()) {
        dropReady = true;
        return;
    }
    restingAtEnd = false;
    // A provisional start. OnSetFileMsgActionSlot takes the time again when the view is set up, so
    // loading does not count as part of the run.
    runStartMs = replayClock.elapsed();
    bottomBar->resetSlider();
    if (!bottomBar->isVisible()) bottomBar->show();
    restartBottomBarTimer();

    const bool photo = isImageMedia.load();
    // Export waits for a new medium's size (OnSetFileMsgActionSlot): the
    // form would offer 0 x 0 or the last medium's size. A replay keeps it.
    if (path != currentPath) pluginMediaInfo = KavoPanoPlayer::PluginMediaInfo{};
    // A new file starts at 0 x 0 and gives false; a replay of a 3840 x 1920 file keeps its size
    // and gives true. A stream always gives false.
    const bool sizeKnown = !isStreamMedia && pluginMediaInfo.width > 0 && pluginMediaInfo.height > 0;
    bottomBar->showControlsFor(barMedia());
    bottomBar->setExportReady(sizeKnown);
    titleBar->setCaptureEnabled(true);
    titleBar->setFileInfoEnabled(true);
    titleBar->setExportEnabled(sizeKnown);
    titleBar->setViveEnabled(true);
    titleBar->setRecordEnabled(!photo);

    qDebug() << path;
    const QByteArray localPath = local8(path);
    Logger::errorf("Drop Error : drop file to button collapse 1");
    showDisplayPage();
    Logger::errorf("Drop Error : drop file to button collapse 2");
    // The window's keys (Space, the arrows) act on the new medium at once: the
    // focus may still be on a title-bar button or the landing page's button,
    // which would take them for themselves.
    setFocus(Qt::OtherFocusReason);

    int pluginType = KavoPanoPlayer::PluginType_VIDEO;
    renderModel = -1;
    std::memset(&mediaInfo, 0, sizeof mediaInfo);
    bool read;
    if (isStreamMedia) {
        PanoStreamInfoRecord stream{};
        read = panoStreamInfo(localPath.constData(), 10000000LL, &stream);
        // The stream record wraps the same kind of record a file gives, so the code below handles
        // both alike.
        mediaInfo = stream.info;
    } else {
        read = panoMediaInfo(localPath.constData(), &mediaInfo);
    }
    std::string calibration;
    // Read even where the rest of the record is refused (no lens calibration).
    clipLengthMs = qMax<qint64>(0, mediaInfo.duration / 1000);
    // Without a record only the path can tell the kind: ".jpg" in any letter case means a photo,
    // anything else stays a video. The model stays -1 and the calibration empty.
    if (!read) {
        if (path.endsWith(".jpg", Qt::CaseInsensitive)) pluginType = KavoPanoPlayer::PluginType_PHOTO;
    } else {
        pluginType = mediaInfo.mediaKind == PANO_MEDIA_KIND_IMAGE ? KavoPanoPlayer::PluginType_PHOTO
                                                                  : KavoPanoPlayer::PluginType_VIDEO;
        renderModel = renderModelForDevice(mediaInfo.deviceType, isStreamMedia);
        calibration = mediaInfo.calibration;
    }
    Logger::errorf(" MainWindow::playControl calibration:%s", calibration.c_str());

    PanoPlayerOption option;
    option.pluginParams = KavoPanoPlayer::PluginParams{};
    option.pluginParams.pluginType = pluginType;
    const bool network = path.startsWith("http", Qt::CaseInsensitive) ||
                         path.startsWith("rtmp", Qt::CaseInsensitive) || path.startsWith("rtsp", Qt::CaseInsensitive);
    // An address goes to the player as UTF-8, a file path in the local 8-bit encoding that the
    // probe was given as well.
    option.pluginParams.sources = {network ? path.toUtf8().toStdString() : localPath.toStdString()};
    option.pluginParams.calibration = calibration;
    option.pluginParams.noFade = true;
    option.pluginParams.deviceModel = renderModel;
    // Stored only after the comparison with the last path above; any earlier and every medium
    // would look like a replay and keep the old size.
    currentPath = path;

    KavoPanoPlayer::ViewParams& view = option.viewParams;
    view.yaw = float(initialYaw);
    view.pitch = float(initialPitch);
    view.persFov = kRequestPersFov.standard;
    view.persFovMin = kRequestPersFov.lowest;
    view.persFovMax = kRequestPersFov.highest;
    // A projection may bring its own opening field of view, pitch or both; what it leaves unset
    // keeps the value from above.
    if (const Projection* projection = projectionFor(viewMode)) {
        view.persFov = projection->openFov.value_or(view.persFov);
        view.pitch = projection->openPitch.value_or(view.pitch);
    }
    view.viewMode = viewMode;

    std::vector<PluginOption> options;
    options.emplace_back(KavoPanoPlayer::kOptionHwDecoder, KavoPanoPlayer::decoderKindWord(decode_str_),
                         KavoPanoPlayer::PluginOptionCategory_CODEC);
    isSoftDecode = (decode_str_ == KavoPanoPlayer::DecoderKind::Soft);
    // Cycling must not run on into the new medium. OnSetFileMsgActionSlot starts it again if
    // cycleProjection is still set.
    stopCycle();
    if (path.startsWith("rtsp", Qt::CaseInsensitive))
        options.emplace_back("rtsp_transport", "udp", KavoPanoPlayer::PluginOptionCategory_FORMAT);

    Logger::errorf(" panoPlayer->play ****** pre");
    panoPlayer->play(option, options);
    Logger::errorf(" panoPlayer->play ****** next");

    playList->setFileViewMode(currentPath, viewMode);
    // The player's options already hold the -1; only the window's own copy becomes 0.
    if (renderModel == -1) renderModel = 0;
    Logger::errorf(" Save file to playList.");
}

// Runs when the medium has been loaded, not at its end, and puts right what playControl could only
// assume about the size.
void MainWindow::OnSetFileMsgActionSlot(bool) {
    qDebug() << "Player Play End";
    Logger::errorf("Player Play End ");
    dropReady = true;
    // The view is set up: the first picture comes now, and the run with it.
    runStartMs = replayClock.elapsed();
    if (panoPlayer && panoPlayer->getPlugin()) {
        // Emptied first, so a plugin that reports nothing leaves 0 x 0 and not the size of an
        // earlier medium.
        pluginMediaInfo = KavoPanoPlayer::PluginMediaInfo{};
        const auto infos = panoPlayer->getPlugin()->getMediaInfo();
        if (!infos.empty()) pluginMediaInfo = infos[0];
    }
    const int w = pluginMediaInfo.width, h = pluginMediaInfo.height;
    // With no size there is no ratio to judge, so the view, the rotation and the cycling are left
    // as they are.
    if (w == 0 && h == 0) {
        titleBar->setFileInfoEnabled(false);
        return;
    }
    titleBar->setFileInfoEnabled(true);
    const float ratio = h ? float(w) / float(h) : 0.0f;
    const bool sizeKnown = w > 0 && h > 0 && !isStreamMedia;
    // The title bar's export also rules out widths of exactly one or four heights, such as 7680 x
    // 1920; the bottom bar's asks only for a known size.
    titleBar->setExportEnabled(sizeKnown && !(ratio == 1.0f || ratio == 4.0f));
    bottomBar->setExportReady(sizeKnown);
    // The division is in whole numbers, so widths from two up to just under three heights pass:
    // 3840 / 1920 and 5000 / 2000 both give 2. For 1920 x 1080 it gives 1 with a ratio of 1.78,
    // and the original view is chosen.
    if ((h && w / h == 2) || ratio == 1.0f || ratio == 4.0f)
        OnPersViewClicked();
    else
        OnOriginalViewClicked();
    // The user's rotation choice outlives a change of medium. With neither direction chosen, the
    // player is told outright to stand still.
    if (rotateLeft || rotateRight) {
        startRotation();
    } else {
        panoPlayer->setAutoRotation(false, kRotationSpeed);
        rotationRunning = false;
    }
    if (cycleProjection)
        startCycle();
    else
        stopCycle();
}
