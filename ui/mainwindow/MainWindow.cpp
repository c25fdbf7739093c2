// The main window's wiring: construction, its widgets and their
// connections, and the events of the whole window.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "ui/dialogs/DecodeDialog.h"
#include "ui/common/Feedback.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "panoplayer/HtcPanoPlayer.h"
#include "panoplayer/HtcQglRenderer.h"
#include "ui/dialogs/LanguageDialog.h"
#include "base/Logger.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "ui/mainwindow/MoreFeature.h"
#include "ui/dialogs/OpenUrlDialog.h"
#include "ui/mainwindow/PlayList.h"
#include "panoplayer/QtPanoPlayer.h"
#include "ui/dialogs/SkipFrameConfigDlg.h"
#include "ui/mainwindow/SliderTime.h"
#include "ui/mainwindow/TaskListLabel.h"
#include "ui/mainwindow/TitleBar.h"
#include "panoplayer/VideoPlugin.h"
#include "ui/dialogs/VideoTypeDlg.h"
#include "ui/mainwindow/VolumeSllider.h"
#include "platform/kv_apppaths.h"
#include "platform/kv_taskbar.h"
#include "platform/kv_window.h"
#include "ui/common/Product.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

using namespace mainwindow;

// ---- construction -----------------------------------------------------------

MainWindow::MainWindow(QWidget* parent, QString locale, QString ini, QSize size)
    : FramelessWidget(parent), uiLanguage(locale), windowSize(size), iniPath(ini) {
    // Created before setupWidgets(), which sets its interval and connects its timeout.
    exportTimer = new QTimer(this);
    openUrlDialog = new OpenUrlDialog(this);
    ui = new Ui_MainWindow;
    // Has to come before the first use of centralWidget() or of a ui member, since this call
    // creates those widgets.
    ui->setupUi(this);
    setUpdatesEnabled(true);
    setWindowTitle(QString());
    setFocusPolicy(Qt::StrongFocus);
    // Mouse tracking is a per-widget setting that children do not inherit, so the base
    // constructor's call does not cover the central widget.
    centralWidget()->setMouseTracking(true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setMinimumSize(windowSize);
    // Kept equal to the minimum size above: a resize drag in FramelessWidget sets the window's
    // minimum to this value again. Left unset it would be a default QSize, -1 by -1, and put no
    // useful floor under a drag.
    setMinimumResizeSize(windowSize);
    resize(windowSize);

    setupWidgets();
    createPlayer();
    htcRenderer = new HtcQglRenderer;
    // Queued, so HtcImages() runs from the event loop of the window's thread whichever thread
    // emits the image. The QImage is copied into the posted event.
    connect(htcRenderer, &HtcQglRenderer::SigImage, this, &MainWindow::HtcImages, Qt::QueuedConnection);
    checkFirstStartFeedback();

    ui->htc_label_->setScaledContents(true);
    ui->htc_label_->hide();

    bottomBarTimer = new QTimer(this);
    playListTimer = new QTimer(this);
    connect(playListTimer, &QTimer::timeout, this, &MainWindow::SlotPlayList);
    cycleTimer = new QTimer(this);
    connect(cycleTimer, &QTimer::timeout, this, &MainWindow::OnAutomaticTypeSlot);
    // runStartMs is a time on this clock, and QElapsedTimer::elapsed() is undefined until the
    // clock has been started.
    replayClock.start();

    pauseButton = new QPushButton(this);
    pauseButton->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    pauseButton->setStyleSheet(
        "QPushButton{background-color:rgb(25, 25, 25, 0);border:none;border-image:url(:/images/pauseAnimation.png)}");
    pauseButton->resize(72, 72);
    pauseButton->hide();

    const QRect g = geometry();
    // The points are derived from geometry(), so they include the window's own position; 36 is
    // half of the button's 72 pixels, which centres it at the end point. For a window at (100,
    // 100) of 1000 by 600, the start is (115, 700), the end (564, 364) and the middle (227, 476):
    // a quarter of the way across, a third of the height above the end.
    pathStart = QPoint(g.x() + 15, g.y() + g.height());
    pathEnd = QPoint(g.x() + g.width() / 2 - 36, g.y() + g.height() / 2 - 36);
    pathMiddle = QPoint(pathStart.x() + (pathEnd.x() - pathStart.x()) / 4,
                        pathEnd.y() + (pathStart.y() - pathEnd.y()) / 3);
    qDebug() << pathStart << pathMiddle << pathEnd;

    resizeLocked = false;
    // Handles pending events while still inside the constructor, so slots and event filters can
    // run here. Keep it last, after the widgets, timers and player they use have been created.
    QCoreApplication::processEvents();
}

// Builds the bars, pop-ups and dialogs as children of the window, places them by the size the
// constructor has just set, then connects them. It runs before createPlayer(), so glWidget and
// panoPlayer are still null throughout.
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
    // The dialog is also the connection's context object, so the connection ends with the dialog
    // and the captured pointer cannot be used after it is gone.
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
    // The range goes first so that the level is set within it. levelChanged is connected to
    // setVolume() further down, so these initial values do not call back into the window.
    volumePopup->setLevelRange(0, 100);
    volumePopup->setLevel(int(volume));
    volumePopup->showLevelTip(volume);

    bottomBar = new BottomBar(this);
    bottomBar->setMouseTracking(true);
    bottomBar->resize(width() - 302, 62);
    bottomBar->move(1, height() - 62);
    bottomBar->setProgressEnabled(false);
    bottomBar->hide();

    moreFeature = new MoreFeature(this);
    moreFeature->loadSettings();

    playList = new Play_List(this);
    playList->resize(kPlayListWidth, height() - 61);
    playList->move(width() - 301, 61);
    playList->setMainWindow(this);
    // Must be set before initPlayList() loads the list and before closeEvent() saves it.
    playList->setFilePath(kvplatform::userConfigPath(kvplatform::UserFile::PlayList));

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
    // This position replaces the one above, which sits beside the open panel. With the panel
    // closed the 20-pixel button lies flush with the right edge: at a width of 1000 its x is 980.
    playListButton->move(width() - 20, titleBar->rect().bottom() + (playList->height() - 40) / 2);

    playList->hide();
    // Replaces the narrower width given above, which left room for the panel. At a window width of
    // 1000 the bar goes from 698 to 998 pixels, leaving one pixel free on either side as it starts
    // at x 1.
    bottomBar->resize(width() - 2, kBottomBarHeight);
    // The member starts as true, so it has to be cleared to agree with the panel hidden just
    // above.
    playListOpen = false;

    // The casts give the braced list one element type; pointers to different classes would not let
    // the loop deduce one. In eventFilter() the bottom bar and the time bubble have branches of
    // their own, while the other three go on to the switch.
    for (QObject* o : {static_cast<QObject*>(playList), static_cast<QObject*>(titleBar),
                       static_cast<QObject*>(bottomBar), static_cast<QObject*>(playListButton),
                       static_cast<QObject*>(sliderTime)})
        o->installEventFilter(this);

    connect(ui->chose_file_btn_, &QPushButton::clicked, this, &MainWindow::OnOpenFileActTrigged);
    connect(playList, &Play_List::AddBtnClicked, this, &MainWindow::OnAddFileToListBtnClicked);
    connect(playList, &Play_List::StartPlay, this, &MainWindow::OnPlayListDoubleClicked);
    connect(playList, &Play_List::StopPlay, this, &MainWindow::OnDeleteCurrentPlay);
    connect(playList, &Play_List::AddFiles, this, &MainWindow::OnAddFilesToPlayList);
    connect(playList, &Play_List::itemEmpty, this, &MainWindow::OnListEmptyHide);
    connect(volumePopup, &VolumeSllider::muteClicked, this, &MainWindow::onVolumeBtnClicked);
    connect(volumePopup, &VolumeSllider::levelChanged, this, &MainWindow::setVolume);
    connect(moreFeature, &MoreFeature::openFileMsgSig, this, &MainWindow::OnFileInformation);
    connectBars();

    titleBar->setCaptureEnabled(false);
    titleBar->setFileInfoEnabled(false);
    titleBar->setRecordEnabled(false);
    titleBar->setExportEnabled(false);
    titleBar->setViveEnabled(false);

    connect(videoTypeDialog, &VideoTypeDlg::standardChosen, this, &MainWindow::choseStandard, Qt::DirectConnection);
    connect(videoTypeDialog, &VideoTypeDlg::lumoChosen, this, &MainWindow::choseLumo, Qt::DirectConnection);
    connect(videoTypeDialog, &VideoTypeDlg::duvelsChosen, this, &MainWindow::choseDuvels, Qt::DirectConnection);

    ui->chose_drop_label_->setStyleSheet(
        "QLabel#chose_drop_label_{image:url(:/images/logo.png);background-color:#1f2020;color:#888888;}");
    ui->chose_drop_hite_->setStyleSheet("QLabel{color:#f4f4f4;font:14px;}");
    ui->chose_drop_hite_->setText(tr("Drag the panoramic here or select"));
    ui->chose_drop_label_->show();
    ui->chose_drop_hite_->show();
    ui->chose_file_btn_->show();

    // Lets a double click on this label reach eventFilter(), which treats it like one on the
    // picture.
    ui->htc_label_->installEventFilter(this);
    centralWidget()->installEventFilter(this);
    // Qt sends drag events to widgets that accept drops, so the filter alone would not be enough
    // for eventFilter() to see DragEnter and Drop here.
    centralWidget()->setAcceptDrops(true);
    ui->drop_frame_->installEventFilter(this);
    ui->drop_frame_->setAcceptDrops(true);

    // Configured here but not started: once running it ticks ten times a second until stopped.
    exportTimer->setSingleShot(false);
    exportTimer->setInterval(100);
    connect(exportTimer, &QTimer::timeout, this, &MainWindow::OnExportTimerOut);

    // Queued even from the GUI thread: the loaded callback runs there inside
    // the player's frame lock, which the slots take again.
    const auto unique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(this, &MainWindow::setFileMsgActionSig, this, &MainWindow::OnSetFileMsgActionSlot, unique);
    connect(this, &MainWindow::processSig, this, &MainWindow::updateProcess, unique);
    // A queued call carries just the pointer, so the ScreenShot must still exist when the slot
    // runs, after the emit has returned.
    connect(this, &MainWindow::captureSig, this, &MainWindow::CaptureSlot, unique);
    connect(this, &MainWindow::playErrorSig, this, &MainWindow::NoticePlayFailed, unique);
    connect(this, &MainWindow::cyclePlay, this, &MainWindow::cyclePlaySlot, unique);
    connect(this, &MainWindow::setPlayUISig, this, &MainWindow::OnSetPlayUISlot, unique);
}

// Needs both bars to exist and must run once per window: these connections are not unique, so a
// second call would make each slot run twice per signal. Where both bars offer a command, such as
// export or capture, both signals lead to the same slot.
void MainWindow::connectBars() {
    connect(bottomBar, &BottomBar::progressMoved, this, &MainWindow::videoProgressSliderMoved);
    connect(bottomBar, &BottomBar::playClicked, this, &MainWindow::playBtnClicked);
    connect(bottomBar, &BottomBar::volumeClicked, this, &MainWindow::showSetVolumeUi);
    connect(bottomBar, &BottomBar::moreClicked, this, &MainWindow::showMoreFeatureUi);
    connect(bottomBar, &BottomBar::progressHovered, this, &MainWindow::videoSliderPercentSlot);
    connect(bottomBar, &BottomBar::fullscreenClicked, this, &MainWindow::setFullscreen);
    connect(bottomBar, &BottomBar::projectionClicked, this, &MainWindow::ShowViewMenu);
    connect(bottomBar, &BottomBar::exportClicked, this, &MainWindow::OnExportBtnClicked);
    connect(bottomBar, &BottomBar::quitFullscree, this, &MainWindow::QuitFullScreen);
    connect(bottomBar, &BottomBar::PersActionTriggered, this, &MainWindow::OnPersViewClicked);
    connect(bottomBar, &BottomBar::CurvedActionTriggered, this, &MainWindow::OnCurvedViewClicked);
    connect(bottomBar, &BottomBar::FisheyeActionTriggered, this, &MainWindow::OnFisheyeViewClicked);
    connect(bottomBar, &BottomBar::LittlePlanetActionTriggered, this, &MainWindow::OnLittlePlanetViewClicked);
    connect(bottomBar, &BottomBar::OriginalActionTriggered, this, &MainWindow::OnOriginalViewClicked);
    connect(bottomBar, &BottomBar::Capture, this, &MainWindow::OnCapture);
    connect(titleBar, &TitleBar::maximizeClicked, this, &MainWindow::setMaximize);
    connect(titleBar, &TitleBar::closeClicked, this, &MainWindow::OnCloseBtnClicked);
    connect(titleBar, &TitleBar::helpClicked, this, &MainWindow::ShowHelpMenu);
    connect(titleBar, &TitleBar::fileClicked, this, &MainWindow::ShowFileMenu);
    connect(titleBar, &TitleBar::toolClicked, this, &MainWindow::ShowEditMenu);
    connect(titleBar, &TitleBar::setClicked, this, &MainWindow::ShowSetMenu);
    // Exit in the menu takes the same path as the close button, so a running recording is ended
    // there too before the window closes.
    connect(titleBar, &TitleBar::TrigExit, this, &MainWindow::OnCloseBtnClicked);
    connect(titleBar, &TitleBar::TrigOpen, this, &MainWindow::OnOpenFileActTrigged);
    connect(titleBar, &TitleBar::TrigOpenUrl, this, &MainWindow::OnOpenUrlActTrigged);
    connect(titleBar, &TitleBar::TrigOpenHtc, this, &MainWindow::OnOpenHtcActTrigged);
    connect(titleBar, &TitleBar::TrigExport, this, &MainWindow::OnExportBtnClicked);
    connect(titleBar, &TitleBar::TrigCapture, this, &MainWindow::OnCapture);
    connect(titleBar, &TitleBar::TrigFileMsg, this, &MainWindow::OnFileInformation);
    connect(titleBar, &TitleBar::TrigDecode, this, &MainWindow::OnDecode);
    connect(titleBar, &TitleBar::TrigPlaySet, this, &MainWindow::OnPlaySet);
}

// The action belongs to the title bar and is deleted with it. Its text is translated once, here,
// so the translator has to be installed before the window is built.
void MainWindow::addLanguageAction() {
    auto* action = new QAction(tr("Language"), titleBar);
    titleBar->insertSetMenuAction(action);
    connect(action, &QAction::triggered, this, &MainWindow::OnSwitchLanguage);
}

// Makes one player object, reached through two pointers of different type, and the GL widget that
// draws it. The player holds this window as its listener by raw pointer, so the destructor deletes
// it while the window still exists. It ends on the landing page, with the picture's frame hidden.
void MainWindow::createPlayer() {
    panoPlayer = htcPlayer = new KavoPanoPlayer::HtcPanoPlayer;
    glWidget = new KavoPanoPlayer::GLSurfaceWidget(panoPlayer);
    panoPlayer->setPanoPlayerPluginListener(this);
    panoPlayer->setPanoPlayerListener(this);
    glWidget->setMouseTracking(true);
    // The layout gives the widget a parent inside the form, yet the destructor still deletes it by
    // hand, because it has to go before the player.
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
    // From here on hasVideoPlugin() answers false, so code reached during the rest of the teardown
    // does not pick up the stopped plugin.
    videoPlugin = nullptr;
    // Deleting a child widget also takes it out of its parent, so the parent does not delete it a
    // second time.
    delete glWidget;
    glWidget = nullptr;
    delete panoPlayer;
    // Both pointers name the one object just deleted, so they are cleared together and neither is
    // deleted again.
    panoPlayer = htcPlayer = nullptr;
    delete htcRenderer;  // after the player, which hands it frames
    htcRenderer = nullptr;
    delete decodeDialog;
    decodeDialog = nullptr;
    // Frees just the structure of pointers; the widgets it names belong to the window's object
    // tree and are deleted by the base destructor.
    delete ui;
}

// A list that cannot be loaded, as on a first start, is replaced by a newly created one.
void MainWindow::initPlayList() {
    if (!playList->loadPlayList()) playList->createPlayList();
}

// ---- whole-window events --------------------------------------------------------

// The bottom bar and the time bubble are windows of their own, which the
// window manager minimises along with the main window. One hidden while the
// window was down keeps that state and would be mapped iconic when shown
// again, and the window manager would then minimise the main window with it:
// shown, it comes back with the window, not minimised.
static void showNotMinimized(QWidget* tool) {
    // Clears the minimised bit alone, so a state of minimised plus maximised becomes maximised
    // rather than normal.
    if (tool->windowState() & Qt::WindowMinimized) tool->setWindowState(tool->windowState() & ~Qt::WindowMinimized);
}

// Returning true ends an event here; returning false lets the watched widget handle it as well.
// The time bubble and the bottom bar return early, so a double click or a drop on them never
// reaches the switch below.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sliderTime) {
        if (event->type() == QEvent::Show) showNotMinimized(sliderTime);
        return false;
    }
    if (watched == bottomBar) {
        if (event->type() == QEvent::Show) {
            showNotMinimized(bottomBar);
        } else if (event->type() == QEvent::Enter) {
            // The pointer is on the bar, so the countdown that a Leave starts must not run out
            // beneath it.
            stopBottomBarTimer();
            bottomBar->show();
        } else if (event->type() == QEvent::Leave) {
            // After a press on a pop-up's button the pop-up has the pointer:
            // the bar stays.
            if (!bottomBar->takePopupLeave() && bottomBar->isVisible()) restartBottomBarTimer();
        }
        return false;
    }
    // Sees each event of the picture first and has no say in what follows: a double click or a
    // drop still goes on to the switch.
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
        // A drag without URLs, such as selected text, stays unaccepted, but true is returned
        // either way so the widget does not decide for itself.
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        Logger::errorf("Player Play Start ");
        // Cleared before the file is opened, so a second drop that arrives while the flag is down
        // is swallowed instead of starting another opening. The flag comes back through
        // setDropReady() or the window's own code.
        if (!dropReady) return true;
        dropReady = false;
        const QList<QUrl> urls = e->mimeData()->urls();
        // One file is opened per drop, the first of the list. A URL that is not a local file, such
        // as an http address, gives an empty path, as an empty list does.
        const QString path = urls.isEmpty() ? QString() : QDir::toNativeSeparators(urls.first().toLocalFile());
        Logger::errorf("Drop : drop file to button start %s", local8(path).constData());
        if (!openDroppedFile(path, "Init drop the invocation path: ", false))
            ui->chose_drop_label_->setStyleSheet(kLogoStyle);
        return true;
    }
    default:
        break;
    }
    return FramelessWidget::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    FramelessWidget::resizeEvent(event);
    // A resize can arrive before setupWidgets() has made the title bar, for instance from the
    // sizing done in the constructor.
    if (!titleBar) return;
    titleBar->setGeometry(0, 0, width(), kTitleBarHeight);
    placePlayListControls();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    FramelessWidget::moveEvent(event);
    // The bar is a window of its own and does not follow its parent, so it is placed in screen
    // coordinates. With the window at (100, 50) and 600 high, the bar goes to (101, 588).
    if (bottomBar) bottomBar->move(x() + 1, y() + height() - 62);
}

void MainWindow::OnCloseBtnClicked() {
    if (!confirmCloseDuringExport()) return;
    // Reached once the user has not refused to close, so a refusal leaves the recording running.
    // The flags are cleared first so that applyVolume() works with the state after recording.
    if (isRecording) {
        isRecording = false;
        saveToLocal = false;
        applyVolume();
    }
    close();
}

void MainWindow::quitOnRequest() {
    Logger::errorf("Close : asked to end.");
    // Set before close(), because closeEvent() runs inside that call and its export check must
    // already find the flag.
    quitRequested = true;
    // Nobody answers a box now: a failure on the way out is logged instead.
    Feedback::stopAsking();
    close();
    // Ends a dialog's own loop as well as the main one; the posted quit ends
    // an event loop that has not started yet.
    QCoreApplication::exit(0);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Also reached without the close button (window manager, Alt+F4).
    if (!confirmCloseDuringExport()) {
        // Ignoring the event keeps the window open. Nothing has been saved or stopped at this
        // point, so playback simply goes on.
        event->ignore();
        return;
    }
    if (isFullScreen) kvplatform::showTaskBar();
    playList->savePlayList();
    // Read once into a local, so the null test and the call use the same pointer even if the
    // atomic member changes in between.
    auto* plugin = videoPlugin.load();
    if (plugin && !isImageMedia.load()) plugin->stop();
    glWidget->close();
    Logger::errorf("Close : save file list,quit App.");
    event->accept();
}

void MainWindow::showEvent(QShowEvent* event) {
    setAttribute(Qt::WA_Mapped);
    FramelessWidget::showEvent(event);
    // The bars, bubbles and pop-ups over the view are windows of their own:
    // where one hides or moves, or where the window grows, the screen shows
    // the window's colour at once, not the overlay's last pixels, until the
    // view is drawn there again (a draw can take a second on a busy machine).
    kvplatform::setWindowBackground(windowHandle(), kWindowColour);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath path;
    // Pixels outside the 3-pixel rounded corners are not filled here; antialiasing smooths the
    // curve.
    path.addRoundedRect(QRectF(rect()), 3, 3);
    // The same colour that showEvent() gives the native window, so areas not yet redrawn match the
    // painted ones.
    painter.fillPath(path, QColor::fromRgb(kWindowColour));
    FramelessWidget::paintEvent(event);
}
