/*
 * Lets the user switch the projection cycle and choose the automatic rotation, while the main
 * window holds the flags themselves. loadSettings carries the stored values into the window and
 * the buttons. A click goes the other way: it changes the window's flags, saves them and then has
 * the window apply them. The order matters because saving reads the flags back from the window.
 * Without a main window these actions do nothing.
 */
#include "ui/mainwindow/MoreFeature.h"

#include "ui/mainwindow/PopupPaint.h"
#include "resources/KvResources.h"
#include "ui/common/KvSettings.h"
#include "ui/common/MainWindowHost.h"
#include "ui_more_feature.h"

#include <QEvent>

MoreFeature::MoreFeature(QWidget* parent)
    : QWidget(parent), ui(new Ui::MoreFeature), mainWindow(MainWindowHost::of(parent)) {
    kvInitResources();
    ui->setupUi(this);
    setMouseTracking(true);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);

    for (QLabel* label : {ui->fileInformation_icon_, ui->fileInformation_lab_}) {
        label->setOpenExternalLinks(true);
        // Icon and text share one filter, so hovering or pressing either one acts on both as a
        // single link.
        label->installEventFilter(this);
    }
    connect(ui->mode_btn_, &QToolButton::clicked, this, &MoreFeature::OnModeBtnClicked);
    connect(ui->defaultRotation_btn_, &QToolButton::clicked, this, &MoreFeature::OnDefaultRotationBtnClicked);
    connect(ui->leftRotation_btn_, &QToolButton::clicked, this, &MoreFeature::OnLeftRotationBtnClicked);
    connect(ui->rightRotation_btn_, &QToolButton::clicked, this, &MoreFeature::OnRightRotationBtnClicked);
    setLinkLook(false);
}

MoreFeature::~MoreFeature() { delete ui; }

// Restyles both labels together, whichever of them the pointer is on.
void MoreFeature::setLinkLook(bool hovered) {
    QFont font("msyh");
    font.setPixelSize(12);
    ui->fileInformation_lab_->setFont(font);
    ui->fileInformation_lab_->setStyleSheet(hovered ? "QLabel{color:#ffd500; font:12px; background:transparent;}"
                                                    : "QLabel{color:#f4f4f4; font:12px; background:transparent;}");
    ui->fileInformation_icon_->setStyleSheet(
        hovered ? "QLabel{image:url(:/images/fileMsg_hover.png);background: transparent;}"
                : "QLabel{image:url(:/images/fileMsg.png);background: transparent;}");
}

// Checking a button from code does not emit clicked, so loading neither saves the file nor applies
// the rotation a second time.
void MoreFeature::loadSettings() {
    if (!mainWindow) return;
    const kvsettings::PlaySetValues values = kvsettings::readPlaySet();
    rotationValue = values.rotation;
    modeValue = values.mode;

    // Either vocabulary of "/rotation"; an unknown value means no rotation and
    // is left in the file as it is.
    const kvsettings::Rotation rotation = kvsettings::parseRotation(rotationValue);
    mainWindow->setRotation(rotation);
    switch (rotation) {
    case kvsettings::Rotation::Left: ui->leftRotation_btn_->setChecked(true); break;
    case kvsettings::Rotation::Right: ui->rightRotation_btn_->setChecked(true); break;
    case kvsettings::Rotation::None: ui->defaultRotation_btn_->setChecked(true); break;
    }

    // A mode value that cannot be parsed leaves the window's flag and the button's look as they
    // were.
    if (const std::optional<bool> cycle = kvsettings::parseCycle(modeValue)) {
        mainWindow->setCycleProjectionFlag(*cycle);
        ui->mode_btn_->setStyleSheet(*cycle ? kCycleOnStyle : kCycleOffStyle);
    }
}

// Writes what the window holds, not modeValue or rotationValue, so callers must set the window's
// flags first.
void MoreFeature::saveSettings() {
    if (mainWindow) mainWindow->savePlaySet(kvsettings::RotationWords::ViewOptions);
}

void MoreFeature::OnModeBtnClicked() {
    if (!mainWindow) return;
    // The new state is derived from the window's flag and not from the button, so the two cannot
    // drift apart through clicks.
    const bool on = !mainWindow->cycleProjectionFlag();
    mainWindow->setCycleProjectionFlag(on);
    ui->mode_btn_->setStyleSheet(on ? kCycleOnStyle : kCycleOffStyle);
    saveSettings();
    mainWindow->applyRotationAndCycle();
}

// Left is (true, false), right is (false, true) and no rotation is (false, false). Choosing what
// is already set returns early, which spares a write of the file and a restart of the rotation.
void MoreFeature::chooseRotation(bool left, bool right) {
    if (!mainWindow) return;
    if (mainWindow->rotateLeftFlag() == left && mainWindow->rotateRightFlag() == right) return;
    ui->defaultRotation_btn_->setChecked(!left && !right);
    ui->leftRotation_btn_->setChecked(left);
    ui->rightRotation_btn_->setChecked(right);
    mainWindow->setRotationFlags(left, right);
    saveSettings();
    mainWindow->applyRotationAndCycle();
}

void MoreFeature::OnDefaultRotationBtnClicked() {
    // Nothing when no rotation is chosen.
    if (mainWindow && !mainWindow->rotateLeftFlag() && !mainWindow->rotateRightFlag()) return;
    chooseRotation(false, false);
}

void MoreFeature::OnLeftRotationBtnClicked() { chooseRotation(true, false); }

void MoreFeature::OnRightRotationBtnClicked() { chooseRotation(false, true); }

// Enter, leave and press on the two labels end here; their other events go on to the label.
bool MoreFeature::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->fileInformation_icon_ || watched == ui->fileInformation_lab_) {
        switch (event->type()) {
        case QEvent::Enter:
            setCursor(Qt::PointingHandCursor);
            setLinkLook(true);
            return true;
        case QEvent::Leave:
            setCursor(Qt::ArrowCursor);
            setLinkLook(false);
            return true;
        case QEvent::MouseButtonPress:
            emit openFileMsgSig();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MoreFeature::paintEvent(QPaintEvent* event) {
    // The window has a translucent background, so the visible shape is painted by hand. An alpha
    // of 178 out of 255 leaves it about 70 percent opaque.
    paintBubble(this, 15, 10, QColor(0, 0, 0, 178));
    QWidget::paintEvent(event);
}
