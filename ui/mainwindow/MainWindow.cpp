#include "ui/mainwindow/MainWindow.h"

#include "ui/common/Feedback.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "ui/dialogs/LanguageDialog.h"
#include "base/Logger.h"
#include "ui/mainwindow/MaskFrame.h"
#include "ui/mainwindow/MoreFeature.h"
#include "ui/dialogs/OpenUrlDialog.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/mainwindow/Projections.h"
#include "ui/mainwindow/BottomBar.h"
#include "ui/dialogs/DecodeDialog.h"
#include "ui/dialogs/ExportDialog.h"
#include "mediainfo/SphericalMetadata.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "panoplayer/HtcPanoPlayer.h"
#include "panoplayer/HtcQglRenderer.h"
#include "panoplayer/QtPanoPlayer.h"
#include "ui/dialogs/SkipFrameConfigDlg.h"
#include "ui/mainwindow/SliderTime.h"
#include "ui/mainwindow/TaskListLabel.h"
#include "ui/mainwindow/TimeText.h"
#include "ui/mainwindow/TitleBar.h"
#include "panoplayer/VideoPlugin.h"
#include "ui/dialogs/VideoTypeDlg.h"
#include "ui/mainwindow/VolumeSllider.h"
#include "platform/kv_taskbar.h"
#include "ui/common/Product.h"
#include "ui_bottom_bar.h"
#include "ui_mainwindow.h"
#include "ui_title_bar.h"
#include "ui_video_type_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopWidget>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstring>

using KavoPanoPlayer::PanoPlayerOption;
using KavoPanoPlayer::PluginOption;

namespace {

bool isChineseLanguage(const QString& language) { return language == "zh_CN" || language == "zh_TCN"; }

constexpr int kTitleBarHeight = 60;
constexpr int kBottomBarHeight = 61;
constexpr int kPlayListWidth = 300;
constexpr int kBottomBarHideMs = 2000;
constexpr int kViewEasing = 22;
constexpr float kViewSeconds = 2.0f;
constexpr float kRotationSpeed = 0.1f;
constexpr float kRotationDelay = 1.0f;

const char* const kPlayStyle =
    "QToolButton{\nborder-image: url(:images/%1.png);\nbackground: transparent;\nborder: none;\n "
    "background-repeat: none;\n}\nQToolButton::hover{\n       border-image:url(:images/%1_highlight.png)\n}";
const char* const kPopupVolumeStyle =
    "QToolButton{\nborder-image:url(:/images/%1.png);\nborder:none;\npadding:none;\nbackground:transparent;}\n"
    "QToolButton::hover{\nborder-image:url(:/images/%1_hove.png);}";
const char* const kBarVolumeStyle =
    "QToolButton{\nborder-image:url(:/images/%1.png);\nborder:none;\npadding:none;\nbackground:transparent;}";
const char* const kLogoStyle = "QLabel#chose_drop_label_{image:url(:/images/logo.png); color:#888888;}";

QByteArray local8(const QString& s) { return s.toLocal8Bit(); }

}  // namespace

// ---- free helpers -----------------------------------------------------------

bool IsSupportedMediaFile(const QString& path, bool* isImage) {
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
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format();
        return format == "JPEG" || format == "jpeg" || format == "JPG" || format == "jpg";
    }
    *isImage = false;
    return false;
}

bool isStreamAddress(const QString& path) {
    for (const char* scheme : {"rtmp://", "rtsp://", "http://", "https://"})
        if (path.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
    return false;
}

QString displayFileName(const QString& path) {
    const int cut = qMax(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}


int renderModelForDevice(int deviceType, bool stream) {
    switch (deviceType) {
    case 1:
    case 2:
    case PANO_DEVICE_ONE_LENS: return 11;
    case PANO_DEVICE_K7:
    case PANO_DEVICE_K8:
    case PANO_DEVICE_K9:
    case PANO_DEVICE_TWO_LENS: return 2002;
    default: return stream ? -1 : 0;
    }
}

QString MainWindow::formatTime(qint64 ms) const { return formatPlayTime(ms); }

// ---- construction -----------------------------------------------------------

MainWindow::MainWindow(QWidget* parent, QString locale, QString ini, QSize size)
    : FramelessWidget(parent), uiLanguage(locale), windowSize(size), iniPath(ini) {
    exportTimer = new QTimer(this);
    openUrlDialog = new OpenUrlDialog(this);
    ui = new Ui_MainWindow;
    ui->setupUi(this);
    setUpdatesEnabled(true);
    setWindowTitle(QString());
    setFocusPolicy(Qt::StrongFocus);
    centralWidget()->setMouseTracking(true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setMinimumSize(windowSize);
    setMinimumResizeSize(windowSize);
    resize(windowSize);

    setupWidgets();
    createPlayer();
    htcRenderer = new HtcQglRenderer;
    connect(htcRenderer, &HtcQglRenderer::SigImage, this, &MainWindow::HtcImages, Qt::QueuedConnection);
    checkFirstStartFeedback();

    ui->htc_label_->setScaledContents(true);
    ui->htc_label_->hide();

    bottomBarTimer = new QTimer(this);
    playListTimer = new QTimer(this);
    connect(playListTimer, &QTimer::timeout, this, &MainWindow::SlotPlayList);
    cycleTimer = new QTimer(this);
    connect(cycleTimer, &QTimer::timeout, this, &MainWindow::OnAutomaticTypeSlot);

    pauseButton = new QPushButton(this);
    pauseButton->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    pauseButton->setStyleSheet(
        "QPushButton{background-color:rgb(25, 25, 25, 0);border:none;border-image:url(:/images/pauseAnimation.png)}");
    pauseButton->resize(72, 72);
    pauseButton->hide();

    const QRect g = geometry();
    pathStart = QPoint(g.x() + 15, g.y() + g.height());
    pathEnd = QPoint(g.x() + g.width() / 2 - 36, g.y() + g.height() / 2 - 36);
    pathMiddle = QPoint(pathStart.x() + (pathEnd.x() - pathStart.x()) / 4,
                        pathEnd.y() + (pathStart.y() - pathEnd.y()) / 3);
    qDebug() << pathStart << pathMiddle << pathEnd;

    resizeLocked = false;
    QCoreApplication::processEvents();
}

void MainWindow::setupWidgets() {
    titleBar = new TitleBar(this);
    titleBar->resize(width(), kTitleBarHeight);
    titleBar->move(0, 0);
    addLanguageAction();

    taskListLabel = new TaskListLabel(this);
    taskListLabel->move(30, height() - 72 - taskListLabel->height());
    taskListLabel->hide();
    taskListLabel->setLanguage(uiLanguage);

    sliderTime = new SliderTime(this);
    bufferDialog = new BufferDialog(this);
    languageDialog = new LanguageDialog(this);
    skipFrameDialog = new SkipFrameConfigDlg(this);
    connect(taskListLabel, &TaskListLabel::CheckBtnClicked, skipFrameDialog,
            [dialog = skipFrameDialog] { dialog->OnSetOpenSkipFrame(); });
    videoTypeDialog = new VideoTypeDlg(this);

    Feedback::Content notice;
    notice.size = QSize(300, 180);
    notice.mode = Feedback::Mode::OnTop;
    notice.titleStrip = false;
    notice.textAlignment = Qt::AlignCenter;
    noticeBox = Feedback::build(this, notice);

    volumePopup = new VolumeSllider(this);
    volumePopup->ui.volume_slider_->setRange(0, 100);
    volumePopup->ui.volume_slider_->setValue(int(volume));
    volumePopup->ui.volume_slider_->setToolTip(QString::number(volume, 'g', 6));

    bottomBar = new BottomBar(this);
    bottomBar->setMouseTracking(true);
    bottomBar->resize(width() - 302, 62);
    bottomBar->move(1, height() - 62);
    bottomBar->ui->video_progress_slider_->setEnabled(false);
    bottomBar->hide();
    for (QWidget* w : {bottomBar->ui->volume_btn_, bottomBar->ui->mode_btn_, bottomBar->ui->fullscreen_btn_,
                       bottomBar->ui->setFeature_btn_})
        w->installEventFilter(this);

    moreFeature = new MoreFeature(this);
    moreFeature->loadSettings();

    playList = new Play_List(this);
    playList->resize(kPlayListWidth, height() - 61);
    playList->move(width() - 301, 61);
    playList->setMainWindow(this);
    playList->setFilePath(QDir::homePath() + "/AppData/Local/KavoPlay/KavoPlay.plist");

    playListButton = new QPushButton(this);
    playListButton->setCursor(Qt::ArrowCursor);
    playListButton->setStyleSheet(
        "QPushButton{ background-color:rgb(25, 25, 25, 0);\n border-image: url(:/images/list_open.png);\n "
        "color:#ffffff;\n border:none;\n text_align:center;}\n QPushButton::hover{\n border-image: "
        "url(:/images/list_hover.png);}");
    playListButton->setFixedSize(20, 40);
    connect(playListButton, &QPushButton::clicked, this, &MainWindow::OnPlayListBtnClicked);
    playListButton->move(playList->x() - 20, playList->y() + (playList->height() - 40) / 2);
    playListButton->show();
    playListButton->move(width() - 20, titleBar->rect().bottom() + (playList->height() - 40) / 2);

    playList->hide();
    bottomBar->resize(width() - 2, kBottomBarHeight);
    playListOpen = false;

    for (QObject* o : {static_cast<QObject*>(playList), static_cast<QObject*>(titleBar),
                       static_cast<QObject*>(bottomBar), static_cast<QObject*>(playListButton)})
        o->installEventFilter(this);

    connect(ui->chose_file_btn_, &QPushButton::clicked, this, &MainWindow::OnOpenFileActTrigged);
    connect(playList, &Play_List::AddBtnClicked, this, &MainWindow::OnAddFileToListBtnClicked);
    connect(playList, &Play_List::StartPlay, this, &MainWindow::OnPlayListDoubleClicked);
    connect(playList, &Play_List::StopPlay, this, &MainWindow::OnDeleteCurrentPlay);
    connect(playList, &Play_List::AddFiles, this, &MainWindow::OnAddFilesToPlayList);
    connect(playList, &Play_List::itemEmpty, this, &MainWindow::OnListEmptyHide);
    Ui::bottom_bar* bar = bottomBar->ui;
    connect(bar->video_progress_slider_, &QSlider::valueChanged, this, &MainWindow::videoProgressSliderMoved);
    connect(bar->play_btn_, &QToolButton::clicked, this, &MainWindow::playBtnClicked);
    connect(bar->volume_btn_, &QToolButton::clicked, this, &MainWindow::showSetVolumeUi);
    connect(bar->setFeature_btn_, &QToolButton::clicked, this, &MainWindow::showMoreFeatureUi);
    connect(bar->video_progress_slider_, &ProgressSlider::SliderPercent, this, &MainWindow::videoSliderPercentSlot);
    connect(volumePopup->ui.volume_btn_, &QToolButton::clicked, this, &MainWindow::onVolumeBtnClicked);
    connect(volumePopup->ui.volume_slider_, &QSlider::valueChanged, this, &MainWindow::setVolume);
    connect(moreFeature, &MoreFeature::openFileMsgSig, this, &MainWindow::OnFileInformation);
    connect(bar->fullscreen_btn_, &QToolButton::clicked, this, &MainWindow::setFullscreen);
    connect(bar->mode_btn_, &QToolButton::clicked, this, &MainWindow::ShowViewMenu);
    connect(bar->export_btn_, &QToolButton::clicked, this, &MainWindow::OnExportBtnClicked);
    connect(bottomBar, &BottomBar::quitFullscree, this, &MainWindow::QuitFullScreen);
    connect(bottomBar, &BottomBar::PersActionTriggered, this, &MainWindow::OnPersViewClicked);
    connect(bottomBar, &BottomBar::CurvedActionTriggered, this, &MainWindow::OnCurvedViewClicked);
    connect(bottomBar, &BottomBar::FisheyeActionTriggered, this, &MainWindow::OnFisheyeViewClicked);
    connect(bottomBar, &BottomBar::LittlePlanetActionTriggered, this, &MainWindow::OnLittlePlanetViewClicked);
    connect(bottomBar, &BottomBar::OriginalActionTriggered, this, &MainWindow::OnOriginalViewClicked);
    connect(bottomBar, &BottomBar::Capture, this, &MainWindow::OnCapture);
    Ui_title_bar* tb = titleBar->ui;
    connect(tb->maximize_btn_, &QToolButton::clicked, this, &MainWindow::setMaximize);
    connect(tb->close_btn_, &QToolButton::clicked, this, &MainWindow::OnCloseBtnClicked);
    connect(tb->help_btn_, &QToolButton::clicked, this, &MainWindow::ShowHelpMenu);
    connect(tb->file_btn_, &QToolButton::clicked, this, &MainWindow::ShowFileMenu);
    connect(tb->edit_btn_, &QToolButton::clicked, this, &MainWindow::ShowEditMenu);
    connect(tb->set_btn_, &QToolButton::clicked, this, &MainWindow::ShowSetMenu);
    connect(titleBar, &TitleBar::TrigExit, this, &MainWindow::OnCloseBtnClicked);
    connect(titleBar, &TitleBar::TrigOpen, this, &MainWindow::OnOpenFileActTrigged);
    connect(titleBar, &TitleBar::TrigOpenUrl, this, &MainWindow::OnOpenUrlActTrigged);
    connect(titleBar, &TitleBar::TrigOpenHtc, this, &MainWindow::OnOpenHtcActTrigged);
    connect(titleBar, &TitleBar::TrigExport, this, &MainWindow::OnExportBtnClicked);
    connect(titleBar, &TitleBar::TrigCapture, this, &MainWindow::OnCapture);
    connect(titleBar, &TitleBar::TrigFileMsg, this, &MainWindow::OnFileInformation);
    connect(titleBar, &TitleBar::TrigDecode, this, &MainWindow::OnDecode);
    connect(titleBar, &TitleBar::TrigPlaySet, this, &MainWindow::OnPlaySet);

    titleBar->setCaptureEnabled(false);
    titleBar->setFileInfoEnabled(false);
    titleBar->setRecordEnabled(false);
    titleBar->setExportEnabled(false);
    titleBar->setViveEnabled(false);

    connect(videoTypeDialog->ui->stand_btn_, &QPushButton::clicked, this, &MainWindow::choseStandard, Qt::DirectConnection);
    connect(videoTypeDialog->ui->lumo_btn_, &QPushButton::clicked, this, &MainWindow::choseLumo, Qt::DirectConnection);
    connect(videoTypeDialog->ui->duvels_btn_, &QPushButton::clicked, this, &MainWindow::choseDuvels, Qt::DirectConnection);

    ui->chose_drop_label_->setStyleSheet(
        "QLabel#chose_drop_label_{image:url(:/images/logo.png);background-color:#1f2020;color:#888888;}");
    ui->chose_drop_hite_->setStyleSheet("QLabel{color:#f4f4f4;font:14px;}");
    ui->chose_drop_hite_->setText(tr("Drag the panoramic here or select"));
    ui->chose_drop_label_->show();
    ui->chose_drop_hite_->show();
    ui->chose_file_btn_->show();

    ui->htc_label_->installEventFilter(this);
    centralWidget()->installEventFilter(this);
    centralWidget()->setAcceptDrops(true);
    ui->drop_frame_->installEventFilter(this);
    ui->drop_frame_->setAcceptDrops(true);

    exportTimer->setSingleShot(false);
    exportTimer->setInterval(100);
    connect(exportTimer, &QTimer::timeout, this, &MainWindow::OnExportTimerOut);

    // Queued even from the GUI thread: the loaded callback runs there inside
    // the player's frame lock, which the slots take again.
    const auto unique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(this, &MainWindow::setFileMsgActionSig, this, &MainWindow::OnSetFileMsgActionSlot, unique);
    connect(this, &MainWindow::processSig, this, &MainWindow::updateProcess, unique);
    connect(this, &MainWindow::captureSig, this, &MainWindow::CaptureSlot, unique);
    connect(this, &MainWindow::playErrorSig, this, &MainWindow::NoticePlayFailed, unique);
    connect(this, &MainWindow::cyclePlay, this, &MainWindow::cyclePlaySlot, unique);
    connect(this, &MainWindow::setPlayUISig, this, &MainWindow::OnSetPlayUISlot, unique);
}

void MainWindow::addLanguageAction() {
    auto* action = new QAction(tr("Language"), titleBar);
    titleBar->insertSetMenuAction(action);
    connect(action, &QAction::triggered, this, &MainWindow::OnSwitchLanguage);
}

void MainWindow::createPlayer() {
    panoPlayer = htcPlayer = new KavoPanoPlayer::HtcPanoPlayer;
    glWidget = new KavoPanoPlayer::GLSurfaceWidget(panoPlayer);
    panoPlayer->setPanoPlayerPluginListener(this);
    panoPlayer->setPanoPlayerListener(this);
    glWidget->setMouseTracking(true);
    ui->displayLayout->addWidget(glWidget);
    glWidget->installEventFilter(this);
    glWidget->setAcceptDrops(true);
    glWidget->hide();
    ui->displayFrame->hide();
    ui->drop_frame_->show();
    decodeDialog = new DecodeDialog(this);
    decodeDialog->detectGpu();
    InitDecodeType();
}

MainWindow::~MainWindow() {
    // The GL widget draws the player: stop playback and release the widget
    // before the player goes.
    glWidget->stop();  // its repaint timer, then the player's video plugin
    videoPlugin = nullptr;
    delete glWidget;
    glWidget = nullptr;
    delete panoPlayer;
    panoPlayer = htcPlayer = nullptr;
    delete htcRenderer;  // after the player, which hands it frames
    htcRenderer = nullptr;
    delete decodeDialog;
    decodeDialog = nullptr;
    delete ui;
}

void MainWindow::initPlayList() {
    if (!playList->loadPlayList()) playList->createPlayList();
}


// ---- opening media ------------------------------------------------------------

void MainWindow::showTitleFile(const QString& text, const QString& tip) {
    titleBar->ui->file_path_label_->setText(text);
    titleBar->ui->file_path_label_->setToolTip(tip);
}

void MainWindow::setPageStretch(bool display) {
    // The landing page and the display frame take the whole area in turn.
    ui->gridLayout_2->setColumnStretch(0, display ? 0 : 1);
    ui->gridLayout_2->setColumnStretch(2, display ? 1 : 0);
}

void MainWindow::showDisplayPage() {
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
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (wait) {
        box->exec();
    } else {
        box->show();
    }
    dropReady = true;
}

void MainWindow::openLocalFile(const QString& path) {
    if (!path.isEmpty()) showTitleFile(displayFileName(path), path);
    pendingItems.append({path, isImageMedia.load(), true});
    std::memset(&probeInfo, 0, sizeof probeInfo);
    panoMediaInfo(local8(path).constData(), &probeInfo);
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
        isImageMedia = image;
        showUnsupportedFile(kvproduct::kName, true);
        return;
    }
    isImageMedia = image;
    QDir::setCurrent(QFileInfo(file).absolutePath());
    openLocalFile(QDir::toNativeSeparators(file));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && event->mimeData()->urls().size() == 1) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    const QString path = QDir::toNativeSeparators(urls.first().toLocalFile());
    Logger::errorf("Drop : playing drop file %s", local8(path).constData());
    bool image = false;
    const bool supported = IsSupportedMediaFile(path, &image);
    isImageMedia = image;
    if (supported) {
        if (!path.isEmpty()) Logger::errorf("drop the invocation path: %s", local8(path).constData());
        openLocalFile(path);
    } else {
        showUnsupportedFile(kvproduct::kName, true);
    }
}

void MainWindow::openFromCommandLine(QString path, int flag) {
    Logger::errorf("RightKey Open Application:%s", local8(path).constData());
    if (path.isEmpty()) return;
    if (isStreamAddress(path)) {
        Logger::errorf("Please enter the correct url.");
        showTitleFile(displayFileName(path), path);
        showDisplayPage();
        if (flag == 1) OnOriginalViewClicked();
        saveToLocal = false;
        if (openUrlDialog->isSaveToLocal()) {
            saveToLocal = true;
            saveToLocalPath = openUrlDialog->saveToLocalPath();
        }
        playList->clearCurrentRow();
        isStreamMedia = true;
        isImageMedia = false;
        playControl(path);
        currentUrl = path;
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
        openUrlDialog->resetSaveToLocal();
        return;
    }
    const QString url = openUrlDialog->takeUrl();
    if (url.isEmpty()) {
        Feedback::run(this, Feedback::message(tr("Please enter the correct url.")));
        return;
    }
    showTitleFile(url, url);
    showDisplayPage();
    saveToLocal = false;
    if (openUrlDialog->isSaveToLocal()) {
        saveToLocal = true;
        saveToLocalPath = openUrlDialog->saveToLocalPath();
    }
    playList->clearCurrentRow();
    isStreamMedia = true;
    isImageMedia = false;
    playControl(url);
    currentUrl = url;
}

void MainWindow::OnAddFileToListBtnClicked() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Browse"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        "Videos&&Images(*.mp4 *.mov *.flv *.jpg);;Images(*.jpg)");
    if (files.isEmpty()) return;
    QDir::setCurrent(QFileInfo(files.first()).absolutePath());
    OnAddFilesToPlayList(files);
}

void MainWindow::OnAddFilesToPlayList(QStringList files) {
    for (const QString& f : files) {
        const QString path = QDir::toNativeSeparators(f);
        bool image = false;
        if (!IsSupportedMediaFile(path, &image)) continue;
        pendingItems.append({path, image, false});
        listItemAdded = false;
        std::memset(&probeInfo, 0, sizeof probeInfo);
        panoMediaInfo(local8(path).constData(), &probeInfo);
        OnDurationChanged(probeInfo.duration / 1000);
        while (!listItemAdded) QCoreApplication::processEvents();
    }
}

void MainWindow::OnDurationChanged(qint64 duration) {
    if (pendingItems.isEmpty()) return;
    const PendingItem item = pendingItems.takeFirst();
    playList->addFile(item.path, item.isImage, duration, item.makeCurrent);
    listItemAdded = true;
}

void MainWindow::OnPlayListDoubleClicked(QString file_path, int) {
    if (file_path.isEmpty()) return;
    bool image = false;
    IsSupportedMediaFile(file_path, &image);
    isImageMedia = image;
    showDisplayPage();
    showTitleFile(displayFileName(file_path), file_path);
    isStreamMedia = false;
    playControl(file_path);
}

void MainWindow::playControl(QString path) {
    if (isRecording) {
        if (auto* plugin = videoPlugin.load()) plugin->setVolume(0);
        isRecording = false;
        saveToLocal = false;
        volume = sliderValue();
        if (auto* plugin = videoPlugin.load()) plugin->setVolume(float(volume));
    }
    if (path.isEmpty()) {
        dropReady = true;
        return;
    }
    Ui::bottom_bar* bar = bottomBar->ui;
    bar->video_progress_slider_->setValue(0);
    if (!bottomBar->isVisible()) bottomBar->show();
    restartBottomBarTimer();

    const bool photo = isImageMedia.load();
    if (photo || isStreamMedia) {
        bar->cur_time_label_->setText(formatTime(0));
        bar->video_length_label_->setText(formatTime(0));
        bar->video_progress_slider_->setRange(0, 0);
        bar->video_progress_slider_->setValue(0);
    }
    const bool video = !photo && !isStreamMedia;
    // Export waits for a new medium's size (OnSetFileMsgActionSlot): the
    // form would offer 0 x 0 or the last medium's size. A replay keeps it.
    if (path != currentPath) pluginMediaInfo = KavoPanoPlayer::PluginMediaInfo{};
    const bool sizeKnown = !isStreamMedia && pluginMediaInfo.width > 0 && pluginMediaInfo.height > 0;
    bar->export_btn_->setVisible(!isStreamMedia);
    bar->export_btn_->setEnabled(sizeKnown);
    bar->play_btn_->setVisible(!photo);
    bar->volume_btn_->setVisible(!photo);
    bar->status_label_->setVisible(isStreamMedia);
    for (QWidget* w : {static_cast<QWidget*>(bar->video_progress_slider_), static_cast<QWidget*>(bar->cur_time_label_),
                       static_cast<QWidget*>(bar->video_length_label_), static_cast<QWidget*>(bar->time_lab_)})
        w->setVisible(video);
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
        mediaInfo = stream.info;
    } else {
        read = panoMediaInfo(localPath.constData(), &mediaInfo);
    }
    std::string calibration;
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
    if (const Projection* projection = projectionFor(viewMode)) {
        view.persFov = projection->openFov.value_or(view.persFov);
        view.pitch = projection->openPitch.value_or(view.pitch);
    }
    view.viewMode = viewMode;

    std::vector<PluginOption> options;
    options.emplace_back(KavoPanoPlayer::kOptionHwDecoder, decode_str_.toStdString(),
                         KavoPanoPlayer::PluginOptionCategory_CODEC);
    isSoftDecode = (decode_str_ == "soft");
    stopCycle();
    if (path.startsWith("rtsp", Qt::CaseInsensitive))
        options.emplace_back("rtsp_transport", "udp", KavoPanoPlayer::PluginOptionCategory_FORMAT);

    Logger::errorf(" panoPlayer->play ****** pre");
    panoPlayer->play(option, options);
    Logger::errorf(" panoPlayer->play ****** next");

    playList->setFileViewMode(currentPath, viewMode);
    if (renderModel == -1) renderModel = 0;
    Logger::errorf(" Save file to playList.");
}

// ---- engine callbacks (engine threads) ------------------------------------------

void MainWindow::onPanoPlayerPluginStatusChanged(int status, std::string text) {
    Logger::errorf("onPanoPlayerPluginStatusChanged()");
    qDebug() << "onPanoPlayerPluginStatusChanged()";
    const char* name = KavoPanoPlayer::panoPluginStatusName(status);
    if (*name) Logger::errorf("%s", name);
    switch (status) {
    case KavoPanoPlayer::PanoPluginStatus_PLAYING:
        if (panoPlayer) {
            if (auto* plugin = dynamic_cast<KavoPanoPlayer::VideoPlugin*>(panoPlayer->getPlugin())) videoPlugin = plugin;
        }
        [[fallthrough]];
    case KavoPanoPlayer::PanoPluginStatus_PREPARED:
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

void MainWindow::onScreenShot(ScreenShot*) {}

void MainWindow::onPanoPlayerLoading() {}

void MainWindow::onPanoPlayerLoaded() {
    qDebug() << "onPanoPlayerLoaded";
    Logger::errorf("onPanoPlayerLoaded");
    emit setFileMsgActionSig(true);
}

void MainWindow::onPanoPlayerError(int) {
    qDebug() << "Player Play Error";
    Logger::errorf("Player Play Error ");
    QMetaObject::invokeMethod(this, [this] { dropReady = true; }, Qt::QueuedConnection);
}

// ---- playback state (GUI thread) ------------------------------------------------

void MainWindow::applyVolume() {
    volume = sliderValue();
    if (auto* plugin = videoPlugin.load()) plugin->setVolume(float(volume));
}

void MainWindow::resetProgress() {
    bottomBar->ui->video_progress_slider_->setValue(0);
    bottomBar->ui->cur_time_label_->setText("00:00:00");
}

void MainWindow::OnSetPlayUISlot(bool flag) { setPlayButtonState(flag); }

void MainWindow::setPlayButtonState(bool playing) {
    const char* image = playing ? "pause" : "play";
    bottomBar->ui->play_btn_->setStyleSheet(QString(kPlayStyle).arg(image));
    bottomBar->ui->play_btn_->setToolTip((playing ? tr("Pause") : tr("Play")) + "(Space)");
    bottomBar->ui->video_progress_slider_->setEnabled(true);
}

void MainWindow::updateProcess(long playProgress, long duration) {
    videoLengthChanged(duration);
    videoProgressed(playProgress);
}

void MainWindow::videoLengthChanged(long length) {
    if (length <= 0) return;
    durationMs = length;
    ProgressSlider* slider = bottomBar->ui->video_progress_slider_;
    bottomBar->ui->video_length_label_->setText(formatTime(length));
    disconnect(slider, &QSlider::valueChanged, this, &MainWindow::videoProgressSliderMoved);
    slider->setRange(0, int(length));
    slider->position = 0;
    connect(slider, &QSlider::valueChanged, this, &MainWindow::videoProgressSliderMoved);
}

void MainWindow::videoProgressed(qint64 position) {
    if (isImageMedia.load() || isStreamMedia) return;
    ProgressSlider* slider = bottomBar->ui->video_progress_slider_;
    bottomBar->ui->cur_time_label_->setText(formatTime(position));
    if (slider->isSliderDown()) return;
    slider->setSliderPosition(int(position));
    slider->position = position;
}

void MainWindow::videoProgressSliderMoved(int position) {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    plugin->seekTo(position);
    bottomBar->ui->cur_time_label_->setText(formatTime(position));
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
    const ProgressSlider* slider = bottomBar->ui->video_progress_slider_;
    const int left = int(x() + slider->x() + 16 + (slider->width() - 22) * percent - sliderTime->width() / 2);
    sliderTime->move(left, bottomBar->y() - sliderTime->height());
    sliderTime->ui.label->setText(text);
    if (!sliderTime->isVisible()) {
        sliderTime->show();
        sliderBubbleShown = true;
    }
}

void MainWindow::cyclePlaySlot() { playControl(currentPath); }

void MainWindow::OnSetFileMsgActionSlot(bool) {
    qDebug() << "Player Play End";
    Logger::errorf("Player Play End ");
    dropReady = true;
    if (panoPlayer && panoPlayer->getPlugin()) {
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
    const float ratio = h ? float(w) / float(h) : 0.0f;
    const bool sizeKnown = w > 0 && h > 0 && !isStreamMedia;
    titleBar->setExportEnabled(sizeKnown && !(ratio == 1.0f || ratio == 4.0f));
    bottomBar->ui->export_btn_->setEnabled(sizeKnown);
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
    if (cycleProjection)
        startCycle();
    else
        stopCycle();
}

void MainWindow::startRotation() {
    panoPlayer->setAutoRotation(true, rotateLeft ? kRotationSpeed : -kRotationSpeed);
    panoPlayer->setAutoRotationDelay(kRotationDelay);
    rotationRunning = true;
}

void MainWindow::stopRotation() {
    rotationRunning = false;
    panoPlayer->setAutoRotation(false, kRotationSpeed);
}

void MainWindow::startCycle() {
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
    if (!rotationRunning && (rotateLeft || rotateRight)) startRotation();
    if (!cycleRunning && cycleProjection) startCycle();
    volume = sliderValue();
    plugin->setVolume(float(volume));
    plugin->start();
}

int MainWindow::sliderValue() const { return volumePopup->ui.volume_slider_->value(); }

void MainWindow::setSliderValue(int value) { volumePopup->ui.volume_slider_->setValue(value); }

QString MainWindow::sliderToolTip() const { return QString::number(volume, 'g', 6); }

void MainWindow::setVolumeStyles(bool muted) {
    const char* image = muted ? "mute" : "volume";
    volumePopup->ui.volume_btn_->setStyleSheet(QString(kPopupVolumeStyle).arg(image));
    volumePopup->ui.volume_btn_->setToolTip(muted ? tr("Unmute") : tr("Mute"));
    bottomBar->ui->volume_btn_->setStyleSheet(QString(kBarVolumeStyle).arg(image));
    bottomBar->ui->volume_btn_->setToolTip(tr("Volume"));
}

void MainWindow::setVolume(int) {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    volume = sliderValue();
    plugin->setVolume(float(volume));
    isMuted = (volume == 0);
    setVolumeStyles(isMuted);
    volumePopup->ui.volume_slider_->setToolTip(sliderToolTip());
}

void MainWindow::onVolumeBtnClicked() {
    auto* plugin = videoPlugin.load();
    if (!plugin) return;
    if (isMuted) {
        isMuted = false;
        setSliderValue(int(volume));
        plugin->setVolume(float(volume));
        volumePopup->ui.volume_slider_->setToolTip(sliderToolTip());
        setVolumeStyles(false);
        return;
    }
    isMuted = true;
    const double remembered = sliderValue();
    plugin->setVolume(0);
    setSliderValue(0);
    volume = remembered;
    isMuted = true;
    setVolumeStyles(true);
}

void MainWindow::AddVolumeSlot() {
    if (isMuted) volume = 0;
    volume = qMin(volume + 5, 100.0);
    setSliderValue(int(volume));
    volumePopup->ui.volume_slider_->setToolTip(sliderToolTip());
}

void MainWindow::SubVolumeSlot() {
    volume = qMax(volume - 5, 0.0);
    setSliderValue(int(volume));
    volumePopup->ui.volume_slider_->setToolTip(sliderToolTip());
}

void MainWindow::showSetVolumeUi() {
    stopBottomBarTimer();
    const QToolButton* b = bottomBar->ui->volume_btn_;
    const int x = this->x() + b->x() + b->width() / 2 - volumePopup->width() / 2;
    const int y = isStreamMedia
                      ? bottomBar->y() + bottomBar->ui->video_progress_slider_->height() / 2 - volumePopup->height()
                      : bottomBar->y() - volumePopup->height();
    volumePopup->move(x, y);
    volumePopup->activateWindow();
    volumePopup->raise();
    volumePopup->show();
}

void MainWindow::placePlayListControls() {
    const int bh = playListButton->height();
    if (playListOpen) {
        playList->setGeometry(width() - 301, 61, kPlayListWidth, height() - 61);
        playListButton->move(width() - kPlayListWidth - playListButton->width(),
                             titleBar->height() + (height() - titleBar->height() - bh) / 2);
        bottomBar->resize(width() - 302, kBottomBarHeight);
    } else {
        playList->setGeometry(width() - 1, 61, kPlayListWidth, height() - 61);
        playListButton->move(width() - playListButton->width(),
                             titleBar->rect().bottom() + (height() - titleBar->height() - bh) / 2);
        bottomBar->resize(width() - 2, kBottomBarHeight);
    }
    bottomBar->move(x() + 1, y() + height() - 62);
}

void MainWindow::OnPlayListBtnClicked() {
    playListOpen = !playListOpen;
    playListOpening = playListOpen;
    playListTimer->start(10);
}

void MainWindow::SlotPlayList() {
    static int s = 1;  // shared by all slides
    playListStep += 12;
    const int bh = playListButton->height();
    if (playListOpening) {
        playList->move(width() - 12 * s - 1, 61);
        playList->show();
        playListButton->move(width() - 1 - 12 * s - 20, titleBar->height() + (height() - titleBar->height() - bh) / 2);
        bottomBar->resize(width() - 12 * s - 2, kBottomBarHeight);
    } else {
        playList->move(width() - kPlayListWidth + 12 * s - 1, 61);
        playList->show();
        playListButton->move(width() - 20 - 312 + 12 * (s + 1),
                             titleBar->rect().bottom() + (playList->height() - bh) / 2);
        bottomBar->resize(width() - 302 + 12 * s, kBottomBarHeight);
    }
    ++s;
    if (playListStep >= kPlayListWidth) {
        if (!playListOpening) playList->hide();
        playListStep = 0;
        s = 1;
        playListTimer->stop();
    }
}

void MainWindow::OnListEmptyHide() { playListButton->click(); }

void MainWindow::showLandingPage(bool fromFailure) {
    bottomBar->ui->video_length_label_->setText("00:00:00");
    bottomBar->hide();
    showTitleFile(QString(), QString());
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
    ui->drop_frame_->installEventFilter(this);
    centralWidget()->installEventFilter(this);
    if (!fromFailure) ui->chose_drop_label_->setStyleSheet(kLogoStyle);
}

void MainWindow::OnDeleteCurrentPlay() {
    auto* plugin = videoPlugin.load();
    if (plugin && !isImageMedia.load()) plugin->stop();
    showLandingPage(false);
}

void MainWindow::NoticePlayFailed() {
    if (failNoticeShown) return;
    failNoticeShown = true;
    const QString text = isStreamMedia ? tr("Play failed! Cannot read media data from RTMP/FLV/HLS url.")
                                       : tr("Play failed! Please check the format of the video or image.");
    Feedback::run(this, Feedback::message(text));
    failNoticeShown = false;
    dropReady = true;
    showLandingPage(true);
}

void MainWindow::MediaNoPlay() {
    Feedback::run(this, Feedback::message(tr("Play failed! Please check the format of the video or image.")));
    OnDeleteCurrentPlay();
}

// ---- projection ------------------------------------------------------------------

void MainWindow::switchViewMode(int mode) {
    const Projection* projection = projectionFor(mode);
    if (viewMode == mode || !projection) return;
    bottomBar->checkProjection(mode);
    bottomBar->ui->mode_btn_->setStyleSheet(
        QString("QToolButton{\nborder-image:url(:/images/%1.png);\nborder:none;\npadding:none;\nbackground:transparent;}")
            .arg(projection->picture));
    panoPlayer->setViewMode(mode, kViewSeconds, kViewEasing);
    viewMode = mode;
}

void MainWindow::OnPersViewClicked() { switchViewMode(VIEW_MODE_PERS); }
void MainWindow::OnCurvedViewClicked() { switchViewMode(VIEW_MODE_CURVED); }
void MainWindow::OnFisheyeViewClicked() { switchViewMode(VIEW_MODE_FISHEYE); }
void MainWindow::OnLittlePlanetViewClicked() { switchViewMode(VIEW_MODE_LITTLE_PLANET); }
void MainWindow::OnOriginalViewClicked() { switchViewMode(VIEW_MODE_ORIGINAL); }

void MainWindow::OnAutomaticTypeSlot() {
    const Projection* projection = projectionFor(viewMode);
    if (projection && projection->cycleNext) switchViewMode(projection->cycleNext);
}

// ---- menus, modes and input --------------------------------------------------------

void MainWindow::ShowHelpMenu() {
    titleBar->helpMenu->popup(pos() + QPoint(titleBar->ui->help_btn_->x(), titleBar->height()));
}
void MainWindow::ShowFileMenu() {
    titleBar->fileMenu->popup(pos() + QPoint(titleBar->ui->file_btn_->x(), titleBar->height()));
}
void MainWindow::ShowEditMenu() {
    titleBar->toolMenu->popup(pos() + QPoint(titleBar->ui->edit_btn_->x(), titleBar->height()));
}
void MainWindow::ShowSetMenu() {
    titleBar->setMenu->popup(pos() + QPoint(titleBar->ui->set_btn_->x(), titleBar->height()));
}

void MainWindow::ShowViewMenu() {
    stopBottomBarTimer();
    QMenu* menu = bottomBar->projectionMenu;
    // The menu's fixed size, not its hint: the hint is shorter than the
    // bubble with its arrow, which would then cover the progress slider.
    const QSize size = menu->size();
    const QToolButton* b = bottomBar->ui->mode_btn_;
    menu->popup(QPoint(x() + b->x() + b->width() / 2 - size.width() / 2, popupBottom() - size.height()));
}

// Where the bar's pop-ups end: on the bar, or over a photo or a stream (no
// progress slider above the buttons) half the slider's height lower.
int MainWindow::popupBottom() const {
    const bool noSlider = isImageMedia.load() || isStreamMedia;
    return bottomBar->y() + (noSlider ? bottomBar->ui->video_progress_slider_->height() / 2 : 0);
}

void MainWindow::showMoreFeatureUi() {
    stopBottomBarTimer();
    // English texts, whatever the language's name, need the wider pop-up.
    if (!isChineseLanguage(uiLanguage)) moreFeature->setFixedWidth(195);
    moreFeature->loadSettings();
    const QToolButton* b = bottomBar->ui->setFeature_btn_;
    moreFeature->move(x() + b->x() + b->width() / 2 - moreFeature->width() / 2, popupBottom() - moreFeature->height());
    moreFeature->activateWindow();
    moreFeature->raise();
    moreFeature->show();
}

void MainWindow::stopBottomBarTimer() {
    bottomBarTimer->stop();
    disconnect(bottomBarTimer, &QTimer::timeout, this, &MainWindow::OnHideBottomBar);
}

void MainWindow::restartBottomBarTimer() {
    stopBottomBarTimer();
    connect(bottomBarTimer, &QTimer::timeout, this, &MainWindow::OnHideBottomBar);
    bottomBarTimer->start(kBottomBarHideMs);
}

void MainWindow::OnHideBottomBar() {
    barShownByClick = false;
    stopBottomBarTimer();
    bottomBar->hide();
}

void MainWindow::seekVideoTo(qint64 ms) {
    if (auto* plugin = videoPlugin.load()) plugin->seekTo(int(ms));
}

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

namespace {
// The available desktop area of the primary screen.
QRect availableArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
}  // namespace

void MainWindow::fitTo(const QRect& geometry) {
    setMinimumSize(geometry.size());
    setMinimumResizeSize(geometry.size());
    setGeometry(geometry);
}

void MainWindow::snapLeftHalf() {
    const QRect a = availableArea();
    fitTo(QRect(0, 0, a.width() / 2, a.height()));
}

void MainWindow::snapRightHalf() {
    const QRect a = availableArea();
    fitTo(QRect(a.width() / 2, 0, a.width() / 2, a.height()));
}

void MainWindow::restoreDefaultSize() {
    const int h = availableArea().height();
    fitTo(QRect(pos(), QSize(h * 3 / 8 * 3, h * 3 / 4)));
}

void MainWindow::PasueAnimation() {}

void MainWindow::OnAnimationBtnHide() {
    pauseButton->hide();
    setPlayButtonState(false);
}

// Hover pictures of the bottom bar's buttons. A press on a button that opens a
// pop-up clears hideOnLeave: the pop-up takes the pointer, and the bar's leave
// that follows must not start its hide timer.
bool MainWindow::filterBarButton(QObject* watched, QEvent* event) {
    const Ui::bottom_bar* bar = bottomBar->ui;
    const QEvent::Type type = event->type();
    const bool enter = type == QEvent::Enter;
    const bool leave = type == QEvent::Leave;
    const bool press = type == QEvent::MouseButtonPress;
    // Shows the picture :images/<name>.png on the watched button.
    const auto picture = [watched](const QString& name) {
        static_cast<QWidget*>(watched)->setStyleSheet(
            QString("QToolButton{border-image: url(:images/%1.png);background: transparent;}").arg(name));
    };
    if (watched == bar->volume_btn_) {
        const QString image = isMuted ? "mute" : "volume";
        if (enter) picture(image + "_hove");
        if (leave || press) picture(image);
    } else if (watched == bar->mode_btn_) {
        const Projection* projection = projectionFor(viewMode);
        const Projection& shown = projection ? *projection : kProjections[0];
        if (enter) picture(shown.hoverPicture);
        if (leave || press) picture(shown.picture);
    } else if (watched == bar->fullscreen_btn_) {
        const QString image = isFullScreen ? "exit_fullscreen" : "fullscreen";
        if (enter) picture(image + "_highlight");
        if (leave) picture(image);
        return true;
    } else if (watched == bar->setFeature_btn_) {
        if (enter) picture("setFeature_hover");
        if (leave || press) picture("setFeature");
    } else {
        return false;
    }
    if (press) hideOnLeave = false;
    return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (filterBarButton(watched, event)) return false;
    if (watched == bottomBar) {
        if (event->type() == QEvent::Enter) {
            stopBottomBarTimer();
            bottomBar->show();
        } else if (event->type() == QEvent::Leave) {
            if (hideOnLeave && bottomBar->isVisible())
                restartBottomBarTimer();
            else if (!hideOnLeave)
                hideOnLeave = true;
        }
        return false;
    }
    if (watched == glWidget) filterPictureMouse(event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (watched == glWidget || watched == ui->htc_label_) {
            setFullscreen();
            return true;
        }
        break;
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (watched == ui->drop_frame_ || watched == glWidget) {
            activateWindow();
            raise();
        }
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        Logger::errorf("Player Play Start ");
        if (!dropReady) return true;
        dropReady = false;
        const QList<QUrl> urls = e->mimeData()->urls();
        const QString path = urls.isEmpty() ? QString() : QDir::toNativeSeparators(urls.first().toLocalFile());
        Logger::errorf("Drop : drop file to button start %s", local8(path).constData());
        bool image = false;
        const bool supported = IsSupportedMediaFile(path, &image);
        isImageMedia = image;
        if (supported) {
            if (!path.isEmpty()) Logger::errorf("Init drop the invocation path: %s", local8(path).constData());
            openLocalFile(path);
        } else {
            showUnsupportedFile(kvproduct::kName, false);
            ui->chose_drop_label_->setStyleSheet(kLogoStyle);
        }
        return true;
    }
    default:
        break;
    }
    return FramelessWidget::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    FramelessWidget::resizeEvent(event);
    if (!titleBar) return;
    titleBar->setGeometry(0, 0, width(), kTitleBarHeight);
    placePlayListControls();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    FramelessWidget::moveEvent(event);
    if (bottomBar) bottomBar->move(x() + 1, y() + height() - 62);
}

// ---- whole-window events --------------------------------------------------------------

void MainWindow::OnCloseBtnClicked() {
    if (!confirmCloseDuringExport()) return;
    if (isRecording) {
        isRecording = false;
        saveToLocal = false;
        applyVolume();
    }
    close();
}

bool MainWindow::confirmCloseDuringExport() {
    if (!exportDialog || exportDialog->isProcessEnded()) return true;
    Feedback::Content question = Feedback::question(tr("Exporting now, closing KavoPlay will stop the export."));
    question.leftText = tr("Close");
    if (Feedback::run(this, question) == 0) return false;
    exportDialog->stopExport();
    exportDialog->hide();
    OnStopConverterSlot();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Also reached without the close button (window manager, Alt+F4).
    if (!confirmCloseDuringExport()) {
        event->ignore();
        return;
    }
    if (isFullScreen) kvplatform::showTaskBar();
    playList->savePlayList();
    auto* plugin = videoPlugin.load();
    if (plugin && !isImageMedia.load()) plugin->stop();
    glWidget->close();
    Logger::errorf("Close : save file list,quit App.");
    event->accept();
}

void MainWindow::showEvent(QShowEvent* event) {
    setAttribute(Qt::WA_Mapped);
    FramelessWidget::showEvent(event);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(path, QColor(32, 32, 32));
    FramelessWidget::paintEvent(event);
}

// ---- slots whose behaviour belongs to the dialogs, export and headset work ----------

void MainWindow::CaptureSlot(ScreenShot*) {}

// ---- export hand-over and capture ------------------------------------------------------

namespace {
const char* const kExportButtonStyle =
    "QToolButton{ border-image: url(:images/export.png); background: #000000;} \n"
    "QToolButton::hover{ border-image:url(:images/export_hover.png)}";
const char* const kExportingStyle =
    "QToolButton{ border-image: url(:/images/exporting/exporting%1.png); background: #000000;}";
constexpr int kExportFrames = 14;
}  // namespace

void MainWindow::OnExportBtnClicked() {
    Logger::errorf("Export: Click the export button");
    if (exportDialog && !exportDialog->isProcessEnded()) {
        exportDialog->show();
        return;
    }
    if (pluginMediaInfo.width <= 0 || pluginMediaInfo.height <= 0) {
        Logger::errorf("Export: the medium's size is not known yet");
        return;
    }
    exportDialog = new ExportDialog(this);
    connect(exportDialog, &ExportDialog::ExportFinished, this, &MainWindow::OnExportFinished, Qt::QueuedConnection);
    connect(exportDialog, &ExportDialog::StopConvertSig, this, &MainWindow::OnStopConverterSlot,
            Qt::QueuedConnection);

    int type = ExportPlainVideo;
    const double rate = pluginMediaInfo.fps;
    if (renderModel == 11) {
        type = isImageMedia ? ExportOneLensPhoto : ExportOneLensVideo;
        if (!isImageMedia) exportDialog->setFrameRate(rate);
        exportDialog->setSourceSize(pluginMediaInfo.width, pluginMediaInfo.height);
    } else if (renderModel == 2002) {
        type = isImageMedia ? ExportTwoLensPhoto : ExportTwoLensVideo;
        if (!isImageMedia) exportDialog->setFrameRate(rate);
    } else {
        type = isImageMedia ? ExportPlainPhoto : ExportPlainVideo;
        exportDialog->setFrameRate(rate);
    }
    exportDialog->setExportType(type);
    exportDialog->setSourcePath(currentPath);
    if (!buildExportArguments(type)) return;
    exportDialog->setArguments(exportArguments);
    update();
    if (exportDialog->exec() != QDialog::Accepted) return;
    exportTimer->start();
    exportDialog->startExport();
}

bool MainWindow::buildExportArguments(int type) {
    exportArguments.clear();
    const int cut = std::max(currentPath.lastIndexOf('/'), currentPath.lastIndexOf('\\'));
    QString name = currentPath.mid(cut + 1);
    const int dot = name.lastIndexOf('.');
    if (dot >= 0) name.insert(dot, "_360");
    exportOutputPath = currentPath.left(cut + 1) + name;
    const int w = pluginMediaInfo.width;
    exportArguments << QDir::fromNativeSeparators(currentPath) << QDir::fromNativeSeparators(exportOutputPath)
                    << QString::number(w) << QString::number(w / 2) << QString::number(w)
                    << QString::number(w / 2);
    const bool lensType = type >= ExportOneLensVideo && type <= ExportTwoLensPhoto;
    const QString lens = QString::fromLatin1(mediaInfo.calibration);
    if (lensType && lens.isEmpty()) {
        OnExportFinished(false);
        return false;
    }
    const bool video = type == ExportOneLensVideo || type == ExportTwoLensVideo || type == ExportPlainVideo;
    exportArguments.prepend(video ? "video" : "image");
    exportArguments << (lensType ? lens : QString());
    exportArguments << ((type == ExportOneLensVideo || type == ExportOneLensPhoto)   ? "0"
                        : (type == ExportTwoLensVideo || type == ExportTwoLensPhoto) ? "1"
                                                                                     : "3");
    exportArguments << "20"
                    << "title"
                    << "0";
    return true;
}

void MainWindow::restoreExportButton() {
    exportTimer->stop();
    bottomBar->ui->export_btn_->setStyleSheet(kExportButtonStyle);
    bottomBar->ui->export_btn_->setToolTip(tr("Export"));
}

void MainWindow::OnExportFinished(bool is_sucess) {
    restoreExportButton();
    if (!is_sucess) {
        Feedback::run(this, Feedback::message(tr("Export failed!")));
        return;
    }
    const int type = exportDialog ? exportDialog->exportType() : -1;
    if (type == ExportOneLensVideo || type == ExportTwoLensVideo || type == ExportPlainVideo) {
        const QString out = QDir::fromNativeSeparators(exportDialog->outputPath());
        const QString temp = out + "metadata.MP4";
        const QByteArray outPath = local8(out);
        const QByteArray tempPath = local8(temp);
        const int injected = injectSphericalMetadata(outPath.constData(), tempPath.constData(), "");
        // The copy replaces the export in one step, and only when it is whole.
        if (injected == 0 && QFileInfo(temp).size() > 0) {
            if (std::rename(tempPath.constData(), outPath.constData()) != 0)
                Logger::errorf("Export: could not replace %s with its spherical copy", outPath.constData());
        } else {
            Logger::errorf("Export: no spherical metadata written into %s", outPath.constData());
        }
        QFile::remove(temp);
    }
    Logger::errorf("Export: Export success");
}

void MainWindow::OnExportTimerOut() {
    if (exportDialog)
        bottomBar->ui->export_btn_->setToolTip(exportDialog->sourceFileName() + " " + tr("is exporting"));
    bottomBar->ui->export_btn_->setStyleSheet(QString(kExportingStyle).arg(exportFrame));
    exportFrame = exportFrame >= kExportFrames ? 1 : exportFrame + 1;
}

void MainWindow::OnStopConverterSlot() { restoreExportButton(); }

void MainWindow::OnCapture() {
    const QImage picture = glWidget->grabFramebuffer();
    QString name;
    if (!currentPath.isEmpty()) {
        const int cut = std::max(currentPath.lastIndexOf('/'), currentPath.lastIndexOf('\\'));
        name = currentPath.mid(cut + 1);
        const int dot = name.lastIndexOf('.');
        if (dot >= 0) name.truncate(dot);
        name += "_capture.JPG";
    }
    // A folder that is there: the desktop, else the pictures folder, else home.
    QString folder = QDir::homePath();
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::PicturesLocation}) {
        const QString candidate = QStandardPaths::writableLocation(location);
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir()) {
            folder = candidate;
            break;
        }
    }
    const QString start = folder + QDir::separator() + name;
    const QString file = QFileDialog::getSaveFileName(this, tr("Result save to"), start, "Images(*.jpg *.JPG);");
    if (file.isEmpty()) return;
    if (!picture.save(file, "JPG")) {
        Feedback::run(this, Feedback::message(tr("Save failed!")));
    }
}
