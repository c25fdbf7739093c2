/*
 * Builds two frameless, translucent dialogs from generated forms: a choice of three video kinds
 * and a small loading animation. VideoTypeDlg turns a button click straight into a signal and does
 * not close itself, so that is left to the receiver. In BufferDialog, setLoading only runs or
 * stops the movie; showing the window is a separate step.
 */
#include "ui/dialogs/VideoTypeDlg.h"

#include "ui/common/DialogLook.h"
#include "resources/KvResources.h"
#include "ui/common/TypeBar.h"
#include "ui_buffer_dialog.h"
#include "ui_video_type_dlg.h"

#include <QMovie>

VideoTypeDlg::VideoTypeDlg(QWidget* parent) : QDialog(parent), typeBar(nullptr), ui(new Ui::VideoTypeDlg) {
    kvInitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(540, 320);
    typeBar = new TypeBar(this);
    typeBar->setStyleSheet(
        "QWidget{ background-color:#212121;font:14px;} QLabel{  background-color:#212121; color:#ffffff;font:14px;}");
    dialoglook::placeTitleStrip(typeBar, this);
    connect(ui->stand_btn_, &QPushButton::clicked, this, &VideoTypeDlg::standardChosen);
    connect(ui->lumo_btn_, &QPushButton::clicked, this, &VideoTypeDlg::lumoChosen);
    connect(ui->duvels_btn_, &QPushButton::clicked, this, &VideoTypeDlg::duvelsChosen);
}

VideoTypeDlg::~VideoTypeDlg() { delete ui; }

void VideoTypeDlg::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}

BufferDialog::BufferDialog(QWidget* parent)
    : QDialog(parent), movie(nullptr), ui(new Ui::BufferDialog), loading(false) {
    kvInitResources();
    ui->setupUi(this);
    resize(60, 64);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Has to come before setScaledSize, which takes the label's size for the frames.
    ui->gif_lab_->resize(60, 64);
    // The dialog, as parent, deletes the movie; QLabel::setMovie does not take ownership.
    movie = new QMovie(":/images/loading.gif", QByteArray(), this);
    movie->setScaledSize(ui->gif_lab_->size());
    ui->gif_lab_->setMovie(movie);
}

BufferDialog::~BufferDialog() { delete ui; }

// Repeating a call with the same value changes nothing: start leaves a running movie alone, and
// stop is reached only while one runs.
void BufferDialog::setLoading(bool on) {
    if (on)
        movie->start();
    else if (movie->state() == QMovie::Running)
        movie->stop();
    loading = on;
}

void BufferDialog::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}
