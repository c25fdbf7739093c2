/*
 * Builds minimal dialogs that share one frameless, translucent window setup; VideoTypeDlg adds a
 * row of three buttons.
 */
#include "ThinDialogs.h"

#include <QHBoxLayout>

namespace {
void frameless(QDialog* d) {
    // setWindowFlags replaces the whole set of flags, so Qt::Dialog has to be named again to keep
    // the window a dialog.
    d->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    d->setAttribute(Qt::WA_TranslucentBackground);
}
}  // namespace

VideoTypeDlg::VideoTypeDlg(QWidget* parent) : QDialog(parent) {
    frameless(this);
    auto* row = new QHBoxLayout(this);
    stand_btn_ = new QPushButton(this);
    // The object names let findChild and style sheet selectors reach the buttons.
    stand_btn_->setObjectName("stand_btn_");
    lumo_btn_ = new QPushButton(this);
    lumo_btn_->setObjectName("lumo_btn_");
    duvels_btn_ = new QPushButton(this);
    duvels_btn_->setObjectName("duvels_btn_");
    for (QPushButton* b : {stand_btn_, lumo_btn_, duvels_btn_}) {
        b->setMinimumSize(125, 125);
        row->addWidget(b);
    }
}

BufferDialog::BufferDialog(QWidget* parent) : QDialog(parent) { frameless(this); }

LanguageDialog::LanguageDialog(QWidget* parent) : QDialog(parent) { frameless(this); }

SkipFrameConfigDlg::SkipFrameConfigDlg(QWidget* parent) : QDialog(parent) { frameless(this); }

DecodeDialog::DecodeDialog(QWidget* parent) : QDialog(parent) { frameless(this); }
