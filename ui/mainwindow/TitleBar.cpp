/*
 * Runs the main window's top strip: it builds the menus, shows the caption, and turns mouse drags
 * into moving, maximising and snapping the window. Button clicks and most menu entries leave as
 * signals, and popupMenu is the call that opens a menu. Window operations go through two pointers
 * to the same parent: window for geometry and mainWindow for modes. Dragging depends on state kept
 * between mouse events: pressPos, mousePressed and the two snapped flags.
 */
#include "ui/mainwindow/TitleBar.h"

#include "ui/dialogs/About.h"
#include "resources/KvResources.h"
#include "ui/common/KvSettings.h"
#include "base/Logger.h"
#include "ui/common/MainWindowHost.h"
#include "ui/mainwindow/PopupPaint.h"
#include "platform/kv_apppaths.h"
#include "ui/common/Product.h"
#include "ui_title_bar.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStylePainter>
#include <QUrl>

namespace {

// paintEvent fills the rows itself, but the padding and font set here still shape the row sizes
// that actionGeometry returns.
const char* const kCustomMenuStyle =
    "QMenu{\ncolor: #ffffff;\nbackground:#000000;\npadding: 0px 0px 0px 0px;\nfont:13px ;}\n"
    "QMenu::item{padding: 11px; background:#000000;}\nQMenu::item:selected{color:#ffd500;}\n"
    "QMenu::item:!focus:selected{color:#000000;}\nQMenu::item::focus:selected{color:#000000;}";

bool isChinese(const QString& language) { return language == "zh_CN" || language == "zh_TCN"; }

}  // namespace

CustomMenu::CustomMenu(QWidget* parent) : QMenu(parent), centreText(false) { setStyleSheet(kCustomMenuStyle); }

void CustomMenu::paintEvent(QPaintEvent* event) {
    const QList<QAction*> list = actions();
    if (list.isEmpty()) {
        QMenu::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    // The hovered row comes from the real cursor position, not from the menu's active action, so a
    // row reached with the arrow keys keeps the plain fill.
    const QAction* hovered = actionAt(mapFromGlobal(QCursor::pos()));
    for (QAction* a : list) {
        const QRect g = actionGeometry(a);
        painter.fillRect(g, a == hovered ? QColor(42, 43, 43) : QColor(35, 35, 35));
        // Long entries may run into the right margin rather than be cut off
        // where a font wider than the one the widths were chosen for is used.
        const int align = centreText ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip);
        // The text gets 20 px less on both sides: a row 200 px wide leaves 160 px for it.
        drawMenuRowText(this, &painter, a, g.adjusted(20, 0, -20, 0), align);
    }
}

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent),
      helpMenu(nullptr),
      fileMenu(nullptr),
      toolMenu(nullptr),
      setMenu(nullptr),
      aboutDialog(nullptr),
      ui(new Ui::title_bar),
      window(parent),
      mainWindow(MainWindowHost::of(parent)),
      pressPos(0, 0),
      mousePressed(false),
      viveOutputOn(false),
      snappedLeft(false),
      snappedRight(false) {
    kvInitResources();
    ui->setupUi(this);
    ui->file_path_label_->setAlignment(Qt::AlignCenter);
    aboutDialog = new About(parent);
    // The size is fixed up front because showAboutDialog centres by width and height before the
    // dialog has ever been shown.
    aboutDialog->setFixedSize(500, 360);
    // Only the button is hidden. The Tool menu is still built, and popupMenu can open it.
    ui->edit_btn_->hide();
    // Needs mainWindow, which the initialiser list has already set, to choose texts and widths by
    // language.
    buildMenus();
    // These are signal-to-signal connections: the bar itself does nothing on a click, and a
    // receiver has to call popupMenu or change the window.
    connect(ui->maximize_btn_, &QToolButton::clicked, this, &TitleBar::maximizeClicked);
    connect(ui->close_btn_, &QToolButton::clicked, this, &TitleBar::closeClicked);
    connect(ui->help_btn_, &QToolButton::clicked, this, &TitleBar::helpClicked);
    connect(ui->file_btn_, &QToolButton::clicked, this, &TitleBar::fileClicked);
    connect(ui->edit_btn_, &QToolButton::clicked, this, &TitleBar::toolClicked);
    connect(ui->set_btn_, &QToolButton::clicked, this, &TitleBar::setClicked);
}

TitleBar::~TitleBar() { delete ui; }

// Reads the language once, so a later change does not alter widths or entries. All actions are
// created even when they go into no menu, such as faqAction in a non-Chinese interface, so the
// public pointers and the set...Enabled methods work in every case.
void TitleBar::buildMenus() {
    // Without a host both flags stay false, which gives the non-Chinese widths, such as 200 for
    // the File menu.
    const bool chinese = mainWindow && isChinese(mainWindow->getUiLanguage());
    const bool english = mainWindow && mainWindow->getUiLanguage() == "en_US";

    helpMenu = new CustomMenu(this);
    helpMenu->setFixedWidth(120);
    feedbackAction = new QAction(tr("Feedback"), this);
    aboutAction = new QAction(tr("About"), this);
    faqAction = new QAction(tr("FAQ"), this);
    if (chinese) {
        helpMenu->addAction(faqAction);
        connect(faqAction, &QAction::triggered, this, &TitleBar::openHelpPage);
    }
    helpMenu->addAction(feedbackAction);
    helpMenu->addAction(aboutAction);
    connect(feedbackAction, &QAction::triggered, this, &TitleBar::openFeedbackProgram);
    connect(aboutAction, &QAction::triggered, this, &TitleBar::showAboutDialog);

    fileMenu = new CustomMenu(this);
    fileMenu->setFixedWidth(chinese ? 170 : 200);
    // The key names only line up in the menu: the keys are handled elsewhere.
    openFileAction = new QAction(tr("Open file") + "               Ctrl+O", this);
    // The gap is made of spaces counted for a given text, so a changed translation moves the key
    // name out of line.
    exportAction = new QAction(tr("Export") + (english ? "                  Ctrl+E" : "               Ctrl+E"), this);
    openUrlAction = new QAction(tr("Open Media from URL"), this);
    viveAction = new QAction(tr("Output to VIVE"), this);
    duvelLiveAction = new QAction(this);
    exitAction = new QAction(tr("Exit"), this);
    // duvelLiveAction is left out of the menu but is still connected below.
    for (QAction* a : {openFileAction, exportAction, openUrlAction, viveAction, exitAction}) fileMenu->addAction(a);
    connect(openFileAction, &QAction::triggered, this, &TitleBar::TrigOpen);
    connect(openUrlAction, &QAction::triggered, this, &TitleBar::TrigOpenUrl);
    connect(viveAction, &QAction::triggered, this, &TitleBar::TrigOpenHtc);
    // Must stay after the TrigOpenHtc connection. Qt runs connections in the order they were made,
    // so directly connected receivers of TrigOpenHtc have finished before SetHtcbuttonText reads
    // the mode flags.
    connect(viveAction, &QAction::triggered, this, &TitleBar::SetHtcbuttonText);
    connect(exportAction, &QAction::triggered, this, &TitleBar::TrigExport);
    connect(duvelLiveAction, &QAction::triggered, this, &TitleBar::TrigDuvelLive);
    connect(exitAction, &QAction::triggered, this, &TitleBar::TrigExit);

    toolMenu = new CustomMenu(this);
    toolMenu->setFixedWidth(chinese ? 100 : 120);
    recordAction = new QAction(tr("Record"), this);
    captureAction = new QAction(tr("Capture"), this);
    fileInfoAction = new QAction(tr("File information"), this);
    toolMenu->addAction(captureAction);
    toolMenu->addAction(fileInfoAction);
    connect(recordAction, &QAction::triggered, this, &TitleBar::TrigRecord);
    connect(captureAction, &QAction::triggered, this, &TitleBar::TrigCapture);
    connect(fileInfoAction, &QAction::triggered, this, &TitleBar::TrigFileMsg);

    setMenu = new CustomMenu(this);
    setMenu->setFixedWidth(100);
    decodeAction = new QAction(tr("Decode"), this);
    playSetAction = new QAction(tr("Play Set"), this);
    setMenu->addAction(decodeAction);
    connect(decodeAction, &QAction::triggered, this, &TitleBar::TrigDecode);
    connect(playSetAction, &QAction::triggered, this, &TitleBar::TrigPlaySet);

    // The filter lets the bar notice when a menu closes, however that happens, and release its
    // button.
    for (CustomMenu* m : {fileMenu, toolMenu, helpMenu, setMenu}) m->installEventFilter(this);
}

void TitleBar::setCaptureEnabled(bool enabled) { captureAction->setEnabled(enabled); }
void TitleBar::setFileInfoEnabled(bool enabled) { fileInfoAction->setEnabled(enabled); }
void TitleBar::setRecordEnabled(bool enabled) { recordAction->setEnabled(enabled); }
void TitleBar::setExportEnabled(bool enabled) { exportAction->setEnabled(enabled); }
void TitleBar::setViveEnabled(bool enabled) { viveAction->setEnabled(enabled); }
void TitleBar::setDecodeEnabled(bool enabled) { decodeAction->setEnabled(enabled); }
bool TitleBar::isExportEnabled() const { return exportAction->isEnabled(); }

// Inserting before Decode keeps the call order: adding A and then B gives A, B, Decode.
void TitleBar::insertSetMenuAction(QAction* action) { setMenu->insertAction(decodeAction, action); }

void TitleBar::popupMenu(Menu menu) {
    CustomMenu* shown = setMenu;
    const QToolButton* button = ui->set_btn_;
    switch (menu) {
    case Menu::Help: shown = helpMenu, button = ui->help_btn_; break;
    case Menu::File: shown = fileMenu, button = ui->file_btn_; break;
    case Menu::Tool: shown = toolMenu, button = ui->edit_btn_; break;
    case Menu::Set: break;
    }
    // This relies on the bar sitting in the window's top left corner. With the window at (100,
    // 50), a button at x 40 and a bar 60 high, the menu opens at (140, 110). Without a window the
    // offset counts from the screen origin.
    const QPoint origin = window ? window->pos() : QPoint();
    shown->popup(origin + QPoint(button->x(), height()));
}

void TitleBar::showFile(const QString& text, const QString& toolTip) {
    ui->file_path_label_->setText(text);
    ui->file_path_label_->setToolTip(toolTip);
}

void TitleBar::showWindowMaximized(bool on) {
    // A single arg call replaces both %1 marks, so "restore" gives restore.png and
    // restore_highlight.png.
    ui->maximize_btn_->setStyleSheet(
        QString("QToolButton{\nborder-image: url(:images/%1.png);\nborder:none;\npadding:none;\nbackground: "
                "#212121;}\nQToolButton::hover{\nborder-image:url(:images/%1_highlight.png)}\n")
            .arg(on ? "restore" : "maximize"));
}

// Unchecks all four buttons whichever menu was hidden. Returning false lets the menu go on to
// handle the event itself.
bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == fileMenu || watched == toolMenu || watched == helpMenu || watched == setMenu) &&
        event->type() == QEvent::Hide) {
        for (QToolButton* b : {ui->file_btn_, ui->edit_btn_, ui->help_btn_, ui->set_btn_})
            if (b->isChecked()) b->setChecked(false);
    }
    return false;
}

// A key event starts out accepted, and since neither ignore() nor the base class is called, it
// ends here. Ctrl+E does nothing while Export is disabled.
void TitleBar::keyPressEvent(QKeyEvent* event) {
    const bool control = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    // The key is handled here: passed on, the window would act on it a second time.
    if (event->key() == Qt::Key_O && control) {
        emit TrigOpen();
    } else if (event->key() == Qt::Key_E && control && exportAction->isEnabled()) {
        emit TrigExport();
    }
    // Every other key is taken without effect.
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Kept in the bar's coordinates, as mouseMoveEvent compares it with positions of the same
        // kind.
        pressPos = event->pos();
        mousePressed = true;
    }
}

// Shrinks the window during a drag and puts it back under the cursor. The caller must have checked
// window and mainWindow. Example with the window at x 0: w0 1920, gx 960 and w1 1000 give an
// offset of 960 * 1000 / 1920 = 500, so nx is 460 and the cursor is still at the middle.
void TitleBar::leaveFullScreenUnderCursor(const QPoint& globalCursor) {
    // The old width has to be read before setMaximize changes it.
    const int w0 = window->width();
    const int gx = globalCursor.x();
    const int wx = mapToGlobal(window->pos()).x();
    mainWindow->setMaximize();
    const int w1 = window->width();
    // The point under the cursor keeps its relative place in the narrower window.
    const int nx = w0 > 0 ? gx - (gx - wx) * w1 / w0 : gx;
    window->move(nx, 0);
    // Moves the press point into the narrower window, so the next move event continues without a
    // jump: in the example 960 becomes 500, the cursor's new place in the bar.
    pressPos -= QPoint(nx, 0);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !mousePressed || !window || !mainWindow) return;
    // A snapped window first gets its default size back. Clearing both flags makes this happen
    // once per snap, not on each move event.
    if (snappedLeft || snappedRight) {
        mainWindow->restoreDefaultSize();
        snappedLeft = snappedRight = false;
    }
    if (mainWindow->isFullScreenMode()) {
        leaveFullScreenUnderCursor(event->globalPos());
    } else if (mainWindow->isMaximizedMode()) {
        // Going to full screen first lets the helper start from the same state as in the branch
        // above.
        window->showFullScreen();
        leaveFullScreenUnderCursor(event->globalPos());
    } else {
        // The bar travels with the window, so pressPos stays valid. A press at (30, 10) and a move
        // to (35, 12) shift the window by (5, 2), which puts the cursor back at (30, 10) within
        // the bar.
        window->move(window->pos() + (event->pos() - pressPos));
    }
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressPos = event->pos();
    mousePressed = false;
    if (!mainWindow) return;
    const QPoint cursor = event->globalPos();
    // The right edge: the last column of the primary screen's available width.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int rightEdge = screen ? screen->availableGeometry().width() - 1 : -1;
    // The place of release alone decides. The top edge is tested first, so the corner (0, 0)
    // maximises instead of snapping left.
    if (cursor.y() == 0) {
        mainWindow->setMaximize();
    } else if (cursor.x() == 0) {
        mainWindow->snapLeftHalf();
        // Remembered for the next drag, which restores the default size before moving.
        snappedLeft = true;
    } else if (cursor.x() == rightEdge) {
        mainWindow->snapRightHalf();
        snappedRight = true;
    }
}

// Qt sends this in place of the second press, so mousePressed stays false and no drag starts from
// a double click.
void TitleBar::mouseDoubleClickEvent(QMouseEvent*) {
    if (mainWindow) mainWindow->setMaximize();
}

// A widget without a cursor of its own shows its parent's, so this keeps the window's cursor shape
// off the bar.
void TitleBar::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

// The bar draws nothing of its own; its child widgets paint themselves.
void TitleBar::paintEvent(QPaintEvent*) {}

// The name follows Qt's on_<object>_<signal> pattern, by which a generated setupUi connects a
// child named minimize_btn_. Renaming either one breaks the link without a compile error.
void TitleBar::on_minimize_btn__clicked() {
    if (window) window->showMinimized();
}

// Does nothing when the helper program is not there. The locale comes from a property on the
// application object and is passed as an empty text if that was never set.
void TitleBar::openFeedbackProgram() {
    const QString program = kvplatform::helperProgramPath(kvplatform::kFeedbackProgram);
    if (!QFileInfo::exists(program)) return;
    Logger::errorf("titlebar: Open the feedback interface");
    kvproduct::startFeedbackProgram(
        kvproduct::feedbackArguments(kvproduct::FeedbackMode::UserFeedback, qApp->property("locale").toString()));
}

QString TitleBar::helpPageUrl() {
    const QString host = kvsettings::helpHost();
    return host.isEmpty() ? QString() : host + "/detail/9";
}

void TitleBar::openHelpPage() {
    Logger::errorf("titlebar: Open the language switch interface");
    // Without a configured help host the address is empty and no browser is opened.
    const QString url = helpPageUrl();
    if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
}

void TitleBar::showAboutDialog() {
    // Centres the dialog over the window: a window at x 100 and 1000 wide puts the 500 wide dialog
    // at x 350.
    if (window)
        aboutDialog->move(window->x() + (window->width() - aboutDialog->width()) / 2,
                          window->y() + (window->height() - aboutDialog->height()) / 2);
    aboutDialog->show();
}

void TitleBar::SetHtcbuttonText() {
    if (!mainWindow) return;
    // With neither headset mode nor software decoding chosen, the click leaves the label as it
    // was.
    if (!mainWindow->isHeadsetModeOn() && !mainWindow->isSoftDecodeChosen()) return;
    // This flag belongs to the bar and follows the clicks let through above; it is not read back
    // from the host.
    viveOutputOn = !viveOutputOn;
    viveAction->setText(viveOutputOn ? tr("Stop output to VIVE") : tr("Output to VIVE"));
}
