/*
 * Edits one yes/no setting through a checkable button, with skipFrame holding the value last
 * loaded or set. The button may differ from skipFrame while the dialog is open: confirming copies
 * its state over and saves it, cancelling sets it back. The value is true until a stored one is
 * found.
 */
#include "ui/dialogs/SkipFrameConfigDlg.h"

#include "ui/common/DialogLook.h"
#include "resources/KvResources.h"
#include "ui/common/KvSettings.h"
#include "ui_skip_frame_config_dlg.h"

SkipFrameConfigDlg::SkipFrameConfigDlg(QWidget* parent)
    : QDialog(parent), typeBar(nullptr), ui(new Ui::SkipFrameConfigDlg), skipFrame(true) {
    kvInitResources();
    ui->setupUi(this);
    dialoglook::makeFrameless(this);
    typeBar = dialoglook::addTitleStrip(this, tr("Play Set"));
    ui->skip_btn_->setChecked(true);
    loadSkipFrame();
    connect(ui->ok_btn_, &QPushButton::clicked, this, &SkipFrameConfigDlg::OnConfirmBtnClicked);
    connect(ui->cancel_btn_, &QPushButton::clicked, this, &SkipFrameConfigDlg::OnCancelBtnClicked);
}

SkipFrameConfigDlg::~SkipFrameConfigDlg() { delete ui; }

void SkipFrameConfigDlg::loadSkipFrame() {
    if (const std::optional<bool> stored = kvsettings::readSkipFrame()) {
        skipFrame = *stored;
        ui->skip_btn_->setChecked(skipFrame);
    }
}

void SkipFrameConfigDlg::saveSkipFrame() {
    kvsettings::writeSkipFrame(isSkipFrame());
}

void SkipFrameConfigDlg::OnSetOpenSkipFrame(bool open) {
    skipFrame = open;
    ui->skip_btn_->setChecked(open);
    saveSkipFrame();
}

void SkipFrameConfigDlg::OnConfirmBtnClicked() {
    if (ui->skip_btn_->isChecked() != skipFrame) {
        // Must precede the save, which writes the member and not the button's state.
        skipFrame = ui->skip_btn_->isChecked();
        saveSkipFrame();
    }
    accept();
}

void SkipFrameConfigDlg::OnCancelBtnClicked() {
    // Without this the dropped choice would still be on the button if the same object were shown
    // again, and confirming would then save it.
    if (ui->skip_btn_->isChecked() != skipFrame) ui->skip_btn_->setChecked(skipFrame);
    reject();
}

void SkipFrameConfigDlg::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}
