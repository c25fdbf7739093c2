/*
 * A pop-up with a volume slider and a mute button. User input leaves as levelChanged and
 * muteClicked, while the arrow keys call the main window's volume steps directly. The owner
 * reports state back through setLevel, showLevelTip and showMuted.
 */
#include "ui/mainwindow/VolumeSllider.h"

#include "ui/mainwindow/PopupPaint.h"
#include "resources/KvResources.h"
#include "ui/common/MainWindowHost.h"
#include "ui_volume_sllider.h"

#include <QKeyEvent>

namespace {
const char* const kMuteButtonStyle =
    "QToolButton{\nborder-image:url(:/images/%1.png);\nborder:none;\npadding:none;\nbackground:transparent;}\n"
    "QToolButton::hover{\nborder-image:url(:/images/%1_hove.png);}";
}  // namespace

VolumeSllider::VolumeSllider(QWidget* parent)
    : QWidget(parent), ui(new Ui::VolumeSllider), mainWindow(MainWindowHost::of(parent)) {
    kvInitResources();
    ui->setupUi(this);
    resize(62, 204);
    setMouseTracking(true);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // Lets the area around the painted bubble show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    // The pop-up must be able to take focus for the arrow keys to reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The slider is only 20 px wide: follow the mouse at every x.
    ui->volume_slider_->reportAnywhere = true;
    connect(ui->volume_btn_, &QToolButton::clicked, this, &VolumeSllider::muteClicked);
    connect(ui->volume_slider_, &QSlider::valueChanged, this, &VolumeSllider::levelChanged);
}

VolumeSllider::~VolumeSllider() { delete ui; }

void VolumeSllider::setLevelRange(int minimum, int maximum) { ui->volume_slider_->setRange(minimum, maximum); }

int VolumeSllider::level() const { return ui->volume_slider_->value(); }

// The slider clamps the value to its range, so set the range first. A changed value emits
// levelChanged just as a drag does; an equal one emits nothing.
void VolumeSllider::setLevel(int level) { ui->volume_slider_->setValue(level); }

void VolumeSllider::showLevelTip(double volume) { ui->volume_slider_->setToolTip(QString::number(volume, 'g', 6)); }

void VolumeSllider::showMuted(bool muted) {
    ui->volume_btn_->setStyleSheet(QString(kMuteButtonStyle).arg(muted ? "mute" : "volume"));
    ui->volume_btn_->setToolTip(muted ? tr("Unmute") : tr("Mute"));
}

// The slider is not moved here. Without a host, Up and Down go to the base class like other keys.
void VolumeSllider::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up && mainWindow)
        mainWindow->AddVolumeSlot();
    else if (event->key() == Qt::Key_Down && mainWindow)
        mainWindow->SubVolumeSlot();
    else
        QWidget::keyPressEvent(event);
}

void VolumeSllider::paintEvent(QPaintEvent* event) {
    // Alpha 178 of 255 makes the black bubble about 70 percent opaque.
    paintBubble(this, kArrowWidth, kArrowHeight, QColor(0, 0, 0, 178));
    QWidget::paintEvent(event);
}
