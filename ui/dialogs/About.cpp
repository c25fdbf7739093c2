/*
 * Fills the about box once, in the constructor, and routes the web label's events through an event
 * filter to OnOpenLink. The address is read from the settings at construction and kept, so the
 * text shown and the page opened come from the same value.
 */
#include "ui/dialogs/About.h"

#include "ui/common/DialogLook.h"
#include "resources/KvResources.h"
#include "ui/common/KvSettings.h"
#include "ui/common/Product.h"
#include "ui_about.h"

#include <QDesktopServices>
#include <QEvent>
#include <QUrl>

About::About(QWidget* parent) : QDialog(parent), ui(new Ui::about) {
    kvInitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    webSite = kvsettings::webSite();
    ui->label_2->setOpenExternalLinks(true);
    // Shown without its scheme; opened with it.
    ui->label_2->setTextFormat(Qt::PlainText);
    ui->label_2->setText(QUrl(webSite).toDisplayString(QUrl::RemoveScheme).remove(QRegExp("^//")));
    ui->label->setText(kvproduct::versionText());
    ui->label_2->installEventFilter(this);
    ui->label_3->setText(QString(QChar(0x00a9)) + " 2026 " + tr("Kavo") + ". " + tr("All rights reserved."));
}

About::~About() { delete ui; }

bool About::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->label_2 && dialoglook::linkLabelEvent(this, event, [this] { OnOpenLink(); })) return true;
    return QObject::eventFilter(watched, event);
}

void About::OnOpenLink() {
    if (!webSite.isEmpty()) QDesktopServices::openUrl(QUrl(webSite));
}

void About::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}
