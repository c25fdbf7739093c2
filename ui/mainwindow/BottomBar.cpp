/*
 * Runs the playback control bar and its pop-up menu of projections. Button clicks leave as
 * signals, while most keys and seekBy call the main window directly; state comes back through the
 * show and set methods, which restyle the buttons. The slider serves both directions, since
 * progressMoved fires on its value changes; setDuration and resetSlider disconnect that signal so
 * that their own changes do not pass for a move by the user. The members muted, fullscreen and
 * shownViewMode remember what is shown, so that the event filter can pick the matching hover
 * picture.
 */
#include "ui/mainwindow/BottomBar.h"

#include "ui/mainwindow/PopupPaint.h"
#include "resources/KvResources.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "ui/common/MainWindowHost.h"
#include "ui/mainwindow/Projections.h"
#include "ui/mainwindow/TimeText.h"
#include "ui_bottom_bar.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStylePainter>

namespace {

const char* const kMenuStyle =
    "QMenu{\ncolor: #ffffff;\nbackground:#000000;\npadding: 0px 0px 0px 0px;\nfont:13px ;\nborder:none;\n"
    "border-top-left-radius:4px;\nborder-top-right-radius:4px;\nborder-bottom-left-radius:4px;\n"
    "border-bottom-right-radius:4px;}\nQMenu::item{padding: 11px; background:#000000;;}\n"
    "QMenu::item:selected{color:#ffd500;}\nQMenu::item:!focus:selected{color:#000000;}\n"
    "QMenu::item::focus:selected{color:#000000;}";

bool isChinese(const QString& language) { return language == "zh_CN" || language == "zh_TCN"; }

// One arg call replaces both %1 marks with the same name, so a state needs two pictures, such as
// play.png and play_highlight.png.
const char* const kPlayStyle =
    "QToolButton{\nborder-image: url(:images/%1.png);\nbackground: transparent;\nborder: none;\n "
    "background-repeat: none;\n}\nQToolButton::hover{\n       border-image:url(:images/%1_highlight.png)\n}";
const char* const kVolumeStyle =
    "QToolButton{\nborder-image:url(:/images/%1.png);\nborder:none;\npadding:none;\nbackground:transparent;}";
const char* const kProjectionStyle =
    "QToolButton{\nborder-image:url(:/images/%1.png);\nborder:none;\npadding:none;\nbackground:transparent;}";
const char* const kFullscreenStyle =
    "QToolButton{\nborder-image: url(:images/%1.png);\nborder:none;\npadding:none;\nbackground: "
    "transparent;}";
// Under the pointer and after it.
const char* const kHoverStyle = "QToolButton{border-image: url(:images/%1.png);background: transparent;}";
const char* const kExportButtonStyle =
    "QToolButton{ border-image: url(:images/export.png); background: #000000;} \n"
    "QToolButton::hover{ border-image:url(:images/export_hover.png)}";
const char* const kExportingStyle =
    "QToolButton{ border-image: url(:/images/exporting/exporting%1.png); background: #000000;}";

}  // namespace

BottomMenu::BottomMenu(QWidget* parent) : QMenu(parent) {
    setStyleSheet(kMenuStyle);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

// Paints the menu by hand: a translucent bubble, then row by row the hover fill, the icon and the
// text. Icons are taken from kProjections by row number, so the actions must be added in that
// table's order. An empty menu falls back to QMenu's painting.
void BottomMenu::paintEvent(QPaintEvent* event) {
    const QList<QAction*> list = actions();
    if (list.isEmpty()) {
        QMenu::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    // An alpha of 178 out of 255 lets about 30 percent of the background through, which needs the
    // translucent attribute set in the constructor.
    painter.fillPath(bubblePath(rect(), kRadius, kArrowWidth, kArrowHeight), QColor(0, 0, 0, 178));

    const QAction* hovered = actionAt(mapFromGlobal(QCursor::pos()));
    const int n = list.size();
    for (int i = 0; i < n; ++i) {
        QAction* a = list.at(i);
        const QRect g = actionGeometry(a);
        if (a == hovered) {
            const QColor fill(25, 25, 25);
            // The end rows get rounded fills to follow the bubble's corners: of five rows, row 0
            // is rounded at the top, row 4 at the bottom, and 1 to 3 are plain rectangles.
            if (i == 0)
                painter.fillPath(topRoundedPath(g, kRadius), fill);
            else if (i == n - 1)
                painter.fillPath(bottomRoundedPath(g, kRadius), fill);
            else
                painter.fillRect(g, fill);
        }
        if (i < kProjectionCount) {
            iconPixmap.load(a->isChecked() ? kProjections[i].checkedMenuIcon : kProjections[i].menuIcon);
            if (!iconPixmap.isNull())
                style()->drawItemPixmap(&painter, g.adjusted(20, 10, 0, 0), Qt::AlignLeft, iconPixmap);
        }
        // Icons start 20 pixels into the row and text 50, so a row without an icon still lines up
        // with the others.
        drawMenuRowText(this, &painter, a, g.adjusted(50, 10, 0, -10), Qt::AlignLeft);
    }
}

BottomBar::BottomBar(QWidget* parent)
    : QWidget(parent),
      generalAction(nullptr),
      curvedAction(nullptr),
      fisheyeAction(nullptr),
      littlePlanetAction(nullptr),
      panoramicAction(nullptr),
      projectionGroup(nullptr),
      ui(nullptr),
      projectionMenu(nullptr),
      mainWindow(MainWindowHost::of(parent)),
      shownViewMode(VIEW_MODE_PERS) {
    kvInitResources();
    // Qt::Tool makes the bar a window of its own although it has a parent, so it is not clipped to
    // the parent's area.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    ui = new Ui::bottom_bar;
    ui->setupUi(this);

    ui->video_length_label_->setText("00:00:00");
    ui->cur_time_label_->setText("00:00:00");
    ui->export_btn_->hide();

    projectionMenu = new BottomMenu(this);
    projectionMenu->setObjectName("projection_menu");
    const bool chinese = mainWindow && isChinese(mainWindow->getUiLanguage());
    projectionMenu->setFixedSize(chinese ? 120 : 140, 215);

    generalAction = new QAction(tr("General"), this);
    curvedAction = new QAction(tr("Curved"), this);
    fisheyeAction = new QAction(tr("Fisheye"), this);
    littlePlanetAction = new QAction(tr("Little planet"), this);
    panoramicAction = new QAction(tr("Panoramic"), this);
    projectionGroup = new QActionGroup(this);
    // The order of this list is the row order that the menu's icons and checkProjection rely on;
    // changing it alone would pair rows with the wrong projection. The group is exclusive, so
    // checking one action unchecks the others.
    for (QAction* a : {generalAction, curvedAction, fisheyeAction, littlePlanetAction, panoramicAction}) {
        a->setCheckable(true);
        projectionMenu->addAction(a);
        projectionGroup->addAction(a);
    }
    generalAction->setChecked(true);

    connect(generalAction, &QAction::triggered, this, &BottomBar::PersActionTriggered);
    connect(curvedAction, &QAction::triggered, this, &BottomBar::CurvedActionTriggered);
    connect(fisheyeAction, &QAction::triggered, this, &BottomBar::FisheyeActionTriggered);
    connect(littlePlanetAction, &QAction::triggered, this, &BottomBar::LittlePlanetActionTriggered);
    connect(panoramicAction, &QAction::triggered, this, &BottomBar::OriginalActionTriggered);
    connect(ui->capture_btn_, &QToolButton::clicked, this, &BottomBar::Capture);
    connect(ui->play_btn_, &QToolButton::clicked, this, &BottomBar::playClicked);
    connect(ui->volume_btn_, &QToolButton::clicked, this, &BottomBar::volumeClicked);
    connect(ui->setFeature_btn_, &QToolButton::clicked, this, &BottomBar::moreClicked);
    connect(ui->fullscreen_btn_, &QToolButton::clicked, this, &BottomBar::fullscreenClicked);
    connect(ui->mode_btn_, &QToolButton::clicked, this, &BottomBar::projectionClicked);
    connect(ui->export_btn_, &QToolButton::clicked, this, &BottomBar::exportClicked);
    connect(ui->video_progress_slider_, &ProgressSlider::SliderPercent, this, &BottomBar::progressHovered);
    connectProgress();
    // Hover pictures of the buttons whose picture follows a state.
    for (QWidget* w : {ui->volume_btn_, ui->mode_btn_, ui->fullscreen_btn_, ui->setFeature_btn_})
        w->installEventFilter(this);
}

BottomBar::~BottomBar() { delete ui; }

// Marks a row without choosing it: setChecked does not emit triggered, the signal the constructor
// connects, so no projection request goes out. A row outside the menu is ignored.
void BottomBar::checkProjection(int viewMode) {
    const int row = projectionRow(viewMode);
    const QList<QAction*> rows = projectionMenu->actions();
    if (row >= 0 && row < rows.size()) rows[row]->setChecked(true);
}

void BottomBar::popupProjectionMenu(int centreX, int bottom) {
    // The menu's fixed size, not its hint: the hint is shorter than the
    // bubble with its arrow, which would then cover the progress slider.
    const QSize size = projectionMenu->size();
    // popup takes screen coordinates, so centreX and bottom must be global. For a 140 by 215 menu,
    // 500 and 900 put the top left corner at (430, 685).
    projectionMenu->popup(QPoint(centreX - size.width() / 2, bottom - size.height()));
}

bool BottomBar::projectionMenuShown() const { return projectionMenu->isVisible(); }

// Calls must alternate with disconnectProgress: a second connect would add a second connection,
// and progressMoved would fire twice for one change.
void BottomBar::connectProgress() {
    connect(ui->video_progress_slider_, &QSlider::valueChanged, this, &BottomBar::progressMoved);
}

void BottomBar::disconnectProgress() {
    disconnect(ui->video_progress_slider_, &QSlider::valueChanged, this, &BottomBar::progressMoved);
}

// Export is hidden only for a stream, play and volume only for a photo, and the slider and times
// show only for a video. Otherwise the times and the range are zeroed, so that the labels keep
// nothing of an earlier video.
void BottomBar::showControlsFor(Media media) {
    const bool photo = media == Media::Photo;
    const bool stream = media == Media::Stream;
    const bool video = media == Media::Video;
    if (!video) {
        ui->cur_time_label_->setText(formatPlayTime(0));
        ui->video_length_label_->setText(formatPlayTime(0));
        ui->video_progress_slider_->setRange(0, 0);
        ui->video_progress_slider_->setValue(0);
    }
    ui->export_btn_->setVisible(!stream);
    ui->play_btn_->setVisible(!photo);
    ui->volume_btn_->setVisible(!photo);
    ui->status_label_->setVisible(stream);
    for (QWidget* w : {static_cast<QWidget*>(ui->video_progress_slider_), static_cast<QWidget*>(ui->cur_time_label_),
                       static_cast<QWidget*>(ui->video_length_label_), static_cast<QWidget*>(ui->time_lab_)})
        w->setVisible(video);
}

void BottomBar::setExportReady(bool ready) { ui->export_btn_->setEnabled(ready); }

void BottomBar::setPlaying(bool playing) {
    ui->play_btn_->setStyleSheet(QString(kPlayStyle).arg(playing ? "pause" : "play"));
    ui->play_btn_->setToolTip((playing ? tr("Pause") : tr("Play")) + "(Space)");
    setProgressEnabled(true);
}

void BottomBar::setProgressEnabled(bool enabled) { ui->video_progress_slider_->setEnabled(enabled); }

// setRange pulls the current value into the new range and then emits valueChanged: a slider at
// 90000 given a range up to 60000 moves to 60000. With the signal disconnected, progressMoved does
// not report that as a move.
void BottomBar::setDuration(qint64 ms) {
    ProgressSlider* slider = ui->video_progress_slider_;
    ui->video_length_label_->setText(formatPlayTime(ms));
    disconnectProgress();
    slider->setRange(0, int(ms));
    slider->position = 0;
    connectProgress();
}

// The time label follows playback even during a drag, but the handle and the remembered position
// are left alone until release, so that reports do not pull the handle from the pointer.
// progressMoved stays connected here, so its receivers also hear changes that come from playback.
void BottomBar::showPosition(qint64 ms) {
    ProgressSlider* slider = ui->video_progress_slider_;
    showTime(ms);
    if (slider->isSliderDown()) return;
    slider->setSliderPosition(int(ms));
    slider->position = ms;
}

void BottomBar::showTime(qint64 ms) { ui->cur_time_label_->setText(formatPlayTime(ms)); }

// Back to the start without a seek: at the end the last picture stays on
// screen until the replay, and at an open the old medium is left alone.
void BottomBar::resetSlider() {
    disconnectProgress();
    ui->video_progress_slider_->setValue(0);
    connectProgress();
}

void BottomBar::rewind() {
    resetSlider();
    showTime(0);
}

void BottomBar::clearDuration() { ui->video_length_label_->setText(formatPlayTime(0)); }

QString BottomBar::durationText() const { return ui->video_length_label_->text(); }

void BottomBar::seekBy(qint64 deltaMs) {
    if (!mainWindow || mainWindow->isImageMediaLoaded() || mainWindow->isStreamMediaLoaded() ||
        !mainWindow->hasVideoPlugin())
        return;
    ProgressSlider* slider = ui->video_progress_slider_;
    // From where playback is now: the last progress report may be ten
    // pictures old. Seeks stay within the medium.
    const qint64 now = mainWindow->playbackPositionMs();
    // A negative playback position counts as unknown, and the last remembered one is used instead.
    const qint64 from = now >= 0 ? now : slider->position;
    // In a medium of 60000 ms, a delta of -5000 from 3000 gives -2000 and is held at 0; +5000 from
    // 58000 is held at 60000.
    slider->position = qBound<qint64>(0, from + deltaMs, mainWindow->mediaDurationMs());
    mainWindow->seekVideoTo(slider->position);
    slider->setSliderPosition(int(slider->position));
    showTime(slider->position);
}

// An unknown view mode is dropped before anything changes, so the menu mark, the button's picture
// and shownViewMode stay in step for the event filter.
void BottomBar::showProjection(int viewMode) {
    const Projection* projection = projectionFor(viewMode);
    if (!projection) return;
    checkProjection(viewMode);
    ui->mode_btn_->setStyleSheet(QString(kProjectionStyle).arg(projection->picture));
    shownViewMode = viewMode;
}

void BottomBar::showMuted(bool on) {
    muted = on;
    ui->volume_btn_->setStyleSheet(QString(kVolumeStyle).arg(on ? "mute" : "volume"));
    ui->volume_btn_->setToolTip(tr("Volume"));
}

void BottomBar::showFullscreen(bool on) {
    fullscreen = on;
    ui->fullscreen_btn_->setStyleSheet(QString(kFullscreenStyle).arg(on ? "exit_fullscreen" : "fullscreen"));
    ui->fullscreen_btn_->setToolTip(on ? tr("Exit fullscreen") : tr("Fullscreen"));
}

void BottomBar::showExportIdle() {
    ui->export_btn_->setStyleSheet(kExportButtonStyle);
    ui->export_btn_->setToolTip(tr("Export"));
}

// The frame number becomes part of the picture's name, so 3 shows exporting3.png. An empty tool
// tip keeps the one already set.
void BottomBar::showExporting(int frame, const QString& toolTip) {
    if (!toolTip.isEmpty()) ui->export_btn_->setToolTip(toolTip);
    ui->export_btn_->setStyleSheet(QString(kExportingStyle).arg(frame));
}

// The result is relative to the button's parent widget, so it has to be mapped to the screen
// before it can serve as popupProjectionMenu's centreX.
int BottomBar::buttonCentre(PopupButton button) const {
    const QToolButton* b = button == PopupButton::Volume       ? ui->volume_btn_
                           : button == PopupButton::Projection ? ui->mode_btn_
                                                               : ui->setFeature_btn_;
    return b->x() + b->width() / 2;
}

int BottomBar::progressHeight() const { return ui->video_progress_slider_->height(); }

// Maps a fraction from 0 to 1 onto the slider, less its margins. For a slider at x 100 and 422
// wide, 0 gives 116, 0.5 gives 316 and 1 gives 516, 6 pixels before the right edge.
double BottomBar::progressX(double fraction) const {
    const ProgressSlider* slider = ui->video_progress_slider_;
    return slider->x() + 16 + (slider->width() - 22) * fraction;
}

// Reading clears the flag, so one press accounts for one leave; without a new press the next call
// returns false.
bool BottomBar::takePopupLeave() {
    const bool pressed = popupPressed;
    popupPressed = false;
    return pressed;
}

// Hover pictures of the buttons. A press on a button that opens a pop-up is
// remembered for the bar's leave that follows (takePopupLeave).
bool BottomBar::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool enter = type == QEvent::Enter;
    const bool leave = type == QEvent::Leave;
    const bool press = type == QEvent::MouseButtonPress;
    // Shows the picture :images/<name>.png on the watched button.
    const auto picture = [watched](const QString& name) {
        static_cast<QWidget*>(watched)->setStyleSheet(QString(kHoverStyle).arg(name));
    };
    if (watched == ui->volume_btn_) {
        const QString image = muted ? "mute" : "volume";
        if (enter) picture(image + "_hove");
        if (leave || press) picture(image);
    } else if (watched == ui->mode_btn_) {
        const Projection* projection = projectionFor(shownViewMode);
        const Projection& shown = projection ? *projection : kProjections[0];
        if (enter) picture(shown.hoverPicture);
        if (leave || press) picture(shown.picture);
    } else if (watched == ui->fullscreen_btn_) {
        const QString image = fullscreen ? "exit_fullscreen" : "fullscreen";
        if (enter) picture(image + "_highlight");
        if (leave) picture(image);
        // Returns before the press is recorded, since only presses on the pop-up buttons may set
        // popupPressed.
        return false;
    } else if (watched == ui->setFeature_btn_) {
        if (enter) picture("setFeature_hover");
        if (leave || press) picture("setFeature");
    } else {
        return QWidget::eventFilter(watched, event);
    }
    if (press) popupPressed = true;
    // False lets the button handle the event itself; true would swallow the press, and clicked
    // would not follow.
    return false;
}

void BottomBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        seekBy(-kSeekStepMs);
        break;
    case Qt::Key_Right:
        seekBy(kSeekStepMs);
        break;
    case Qt::Key_Up:
        if (mainWindow) mainWindow->AddVolumeSlot();
        break;
    case Qt::Key_Down:
        if (mainWindow) mainWindow->SubVolumeSlot();
        break;
    case Qt::Key_Space:
        if (mainWindow) mainWindow->playBtnClicked();
        break;
    // These four keys send the signal whether or not fullscreen is on, so receivers must accept it
    // in both states.
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
        emit quitFullscree();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void BottomBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // (The task bar has nothing to hide on this platform while the menu has the focus.)
    QPainter painter(this);
    // The gradient runs from the bottom edge upwards: alpha is 150 there, 75 half way and 0 at the
    // top, so the bar has no hard upper edge.
    QLinearGradient gradient(0, height(), 0, 0);
    gradient.setColorAt(0, QColor(0, 0, 0, 150));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(rect(), gradient);
}
