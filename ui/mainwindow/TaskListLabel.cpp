#include "TaskListLabel.h"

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
    setStatusText(tr("Playback is not smooth, open"));
    fitWidth(isChinese() ? 160 : 300);
    QTimer::singleShot(kNoticeMs, this, &TaskListLabel::OnTimerOut);
}

void TaskListLabel::showSmoothOpened() {
    show();
    ui->check_btn_->hide();
    setStatusText(tr("Smooth playback opened."));
    fitWidth(isChinese() ? 110 : 170);
    QTimer::singleShot(kNoticeMs, this, &TaskListLabel::OnTimerOut);
}

bool TaskListLabel::isChinese() const { return language == "zh_CN" || language == "zh_TCN"; }

// The strip's width for its language, or wider when its texts need more.
void TaskListLabel::fitWidth(int width) {
    const QMargins m = ui->horizontalLayout->contentsMargins();
    int needed = m.left() + ui->status_label_->sizeHint().width() + m.right();
    if (!ui->check_btn_->isHidden())
        needed += ui->horizontalLayout->spacing() + ui->check_btn_->sizeHint().width();
    setFixedWidth(qMax(width, needed));
}

void TaskListLabel::OnCheckBtnClicked() { emit CheckBtnClicked(); }

void TaskListLabel::OnTimerOut() { hide(); }
