/*
 * Ties three radio buttons to the locale stored through kvsettings. The confirm and cancel buttons
 * only accept or reject the dialog, so reading and writing the setting are left to calls of
 * loadSelection and saveSelection.
 */
#include "ui/dialogs/LanguageDialog.h"

#include "ui/common/DialogLook.h"
#include "resources/KvResources.h"
#include "ui/common/KvSettings.h"
#include "ui_language_dialog.h"

LanguageDialog::LanguageDialog(QWidget* parent) : QDialog(parent), typeBar(nullptr), ui(new Ui::LanguageDialog) {
    kvInitResources();
    ui->setupUi(this);
    dialoglook::makeFrameless(this);
    typeBar = dialoglook::addTitleStrip(this, tr("Language Settings"));
    connect(ui->confirm_btn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->Cancel_btn_, &QPushButton::clicked, this, &QDialog::reject);
}

LanguageDialog::~LanguageDialog() { delete ui; }

void LanguageDialog::loadSelection() {
    localeName = kvsettings::locale();
    // Other values leave the buttons as the user left them.
    if (localeName == "zh_CN")
        ui->Chinese_radio_->setChecked(true);
    else if (localeName == "zh_TCN")
        ui->TChinese_radio_->setChecked(true);
    else if (localeName == "en_US")
        ui->English_radio_->setChecked(true);
}

// With no button checked nothing is written and the stored locale stays as it was. localeName is
// not refreshed here; it keeps the value of the last loadSelection.
void LanguageDialog::saveSelection() {
    if (ui->English_radio_->isChecked())
        kvsettings::setLocale("en_US");
    else if (ui->Chinese_radio_->isChecked())
        kvsettings::setLocale("zh_CN");
    else if (ui->TChinese_radio_->isChecked())
        kvsettings::setLocale("zh_TCN");
}

void LanguageDialog::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}
