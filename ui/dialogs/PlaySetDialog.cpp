/*
 * Shows rotation and projection cycle as two switches whose pictures mirror flags held by the main
 * window. loadSettings brings the stored values into the window and the buttons, a click changes
 * the window's flag at once and restyles the button, and saveSettings has the window write its
 * flags. When no main window is found from the parent, all of these do nothing.
 */
#include "ui/dialogs/PlaySetDialog.h"

#include "ui/common/DialogLook.h"
#include "resources/KvResources.h"
#include "ui/common/KvSettings.h"
#include "ui/common/MainWindowHost.h"
#include "ui_play_set_dialog.h"

namespace {
const char* const kOnStyle = "QToolButton{border-image:url(:images/effectsb.png);background: transparent;}";
const char* const kOffStyle = "QToolButton{border-image:url(:images/effects.png);background: transparent;}";
}  // namespace

PlaySetDialog::PlaySetDialog(QWidget* parent)
    : QDialog(parent), typeBar(nullptr), ui(new Ui::PlaySetDialog), mainWindow(MainWindowHost::of(parent)) {
    kvInitResources();
    ui->setupUi(this);
    dialoglook::makeFrameless(this);
    typeBar = dialoglook::addTitleStrip(this, tr("Play Set"));
    connect(ui->ok_btn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cancel_btn_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->rotation_btn_, &QToolButton::clicked, this, &PlaySetDialog::OnRotationBtnClicked);
    connect(ui->mode_btn_, &QToolButton::clicked, this, &PlaySetDialog::OnModeBtnClicked);
}

PlaySetDialog::~PlaySetDialog() { delete ui; }

void PlaySetDialog::showRotation(bool on) { ui->rotation_btn_->setStyleSheet(on ? kOnStyle : kOffStyle); }
void PlaySetDialog::showCycle(bool on) { ui->mode_btn_->setStyleSheet(on ? kOnStyle : kOffStyle); }

void PlaySetDialog::loadSettings() {
    if (!mainWindow) return;
    const kvsettings::PlaySetValues values = kvsettings::readPlaySet();
    rotationValue = values.rotation;
    modeValue = values.mode;

    // Both vocabularies of "/rotation" through one reader; unknown means none.
    const kvsettings::Rotation rotation = kvsettings::parseRotation(rotationValue);
    mainWindow->setRotation(rotation);
    showRotation(rotation != kvsettings::Rotation::None);

    // The test is on the optional, not on the bool inside it, so a stored false is applied too.
    // Without a value, the window's flag and the button's picture stay as they are.
    if (const std::optional<bool> cycle = kvsettings::parseCycle(modeValue)) {
        mainWindow->setCycleProjectionFlag(*cycle);
        showCycle(*cycle);
    }
}

void PlaySetDialog::saveSettings() {
    // A right rotation chosen in the view options is kept, not turned into "false".
    if (mainWindow) mainWindow->savePlaySet(kvsettings::RotationWords::PlaySettings);
}

void PlaySetDialog::OnRotationBtnClicked() {
    if (!mainWindow) return;
    // Either direction counts as on. A click during a right rotation therefore passes false for
    // both flags, and the next click passes true for the first one only.
    const bool on = !(mainWindow->rotateLeftFlag() || mainWindow->rotateRightFlag());
    mainWindow->setRotationFlags(on, false);
    showRotation(on);
}

void PlaySetDialog::OnModeBtnClicked() {
    if (!mainWindow) return;
    const bool on = !mainWindow->cycleProjectionFlag();
    mainWindow->setCycleProjectionFlag(on);
    showCycle(on);
}

void PlaySetDialog::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}
