/*
 * A half-transparent strip that shows one of two short notices and hides itself after kNoticeMs.
 * showNotSmooth offers the button and showSmoothOpened hides it; both set the width and text, then
 * start the timer. A click is only passed on as CheckBtnClicked, so the switching itself happens
 * outside.
 */
#include "ui/mainwindow/TaskListLabel.h"

#include "ui_task_list_label.h"

#include <QTimer>

namespace {
constexpr int kNoticeMs = 3000;
}

TaskListLabel::TaskListLabel(QWidget* parent) : QWidget(parent), ui(new Ui::TaskListLabel) {
    ui->setupUi(this);
    setWindowFlags(Qt::WindowStaysOnTopHint);
    setWindowOpacity(0.7);
    ui->check_btn_->setText(tr("smooth playback"));
    connect(ui->check_btn_, &QPushButton::clicked, this, &TaskListLabel::OnCheckBtnClicked);
}

TaskListLabel::~TaskListLabel() { delete ui; }

void TaskListLabel::setLanguage(const QString& lang) { language = lang; }

void TaskListLabel::setStatusText(const QString& text) { ui->status_label_->setText(text); }

void TaskListLabel::showNotSmooth() {
    show();
    ui->check_btn_->show();
    // The width is chosen when the notice is shown, so setLanguage must be called before it.
    setFixedWidth(language == "en_US" ? 300 : 160);
    setStatusText(tr("Playback is not smooth, open"));
    // With this as context, the timer call is dropped if the strip is destroyed first.
    QTimer::singleShot(kNoticeMs, this, &TaskListLabel::OnTimerOut);
}

void TaskListLabel::showSmoothOpened() {
    show();
    ui->check_btn_->hide();
    setFixedWidth(language == "en_US" ? 170 : 110);
    setStatusText(tr("Smooth playback opened."));
    QTimer::singleShot(kNoticeMs, this, &TaskListLabel::OnTimerOut);
}

void TaskListLabel::OnCheckBtnClicked() { emit CheckBtnClicked(); }

void TaskListLabel::OnTimerOut() { hide(); }
