/*
 * Lets the user type or pick a stream address and keeps the addresses in a text file, one per
 * line, oldest first. The constructor fills the box from that file; takeUrl appends the address in
 * the box to it and returns it. urlHistory is filled only by loadUrlHistory, so a newly written
 * address enters the list and the duplicate check at the next load. The controls for saving to a
 * local file are wired but hidden, and isSaveToLocal answers false.
 */
#include "ui/dialogs/OpenUrlDialog.h"

#include "ui/common/DialogLook.h"
#include "resources/KvResources.h"
#include "ui/common/TypeBar.h"
#include "platform/kv_apppaths.h"
#include "ui_open_url_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QListView>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kShownAddresses = 5;

// Addresses can carry user names and passwords: a new history is owner-only.
void createOwnerOnly(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // The mode is applied as the file is created, so it never exists with wider permissions first.
    // Without O_TRUNC, a file that appears between the caller's exists check and this call keeps
    // its content.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// Index range of the newest addresses: from n-1 down to max(0, n-5).
int oldestShown(int n) { return n <= kShownAddresses ? 0 : n - kShownAddresses; }

}  // namespace

OpenUrlDialog::OpenUrlDialog(QWidget* parent) : QDialog(parent), typeBar(nullptr), ui(new Ui::OpenUrlDialog) {
    kvInitResources();
    ui->setupUi(this);
    dialoglook::makeFrameless(this);
    setModal(true);

    loadUrlHistory();

    typeBar = dialoglook::addTitleStrip(this, tr("Open media from URL"));

    connect(ui->left_btn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->right_btn_, &QPushButton::clicked, this, &QDialog::reject);

    ui->save_to_local_checkbox_->setChecked(false);
    ui->path_line_->setEnabled(false);
    ui->browse_btn_->setEnabled(false);
    ui->path_line_->setText(defaultSavePath());

    ui->url_box_->setView(new QListView());

    ui->save_to_local_checkbox_->setVisible(false);
    ui->path_line_->setVisible(false);
    ui->browse_btn_->setVisible(false);

    ui->url_box_->setEditable(true);
    ui->path_line_->setContextMenuPolicy(Qt::NoContextMenu);

    connect(ui->save_to_local_checkbox_, &QCheckBox::clicked, this, &OpenUrlDialog::OnCheckSaveToLocal);
    connect(ui->browse_btn_, &QPushButton::clicked, this, &OpenUrlDialog::OnBrowseBtnClicked);
}

OpenUrlDialog::~OpenUrlDialog() { delete ui; }

QString OpenUrlDialog::historyFilePath() { return kvplatform::userConfigPath(kvplatform::UserFile::UrlHistory); }

QString OpenUrlDialog::defaultSavePath() {
    return QDir::fromNativeSeparators(QDir::currentPath() + QDir::separator() + "rtmp.mp4");
}

void OpenUrlDialog::loadUrlHistory() {
    const QString path = historyFilePath();
    // Has to come before the open, because QFile in ReadWrite mode would create a missing file
    // with default permissions.
    if (!QFile::exists(path)) createOwnerOnly(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Text)) return;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    urlHistory.clear();
    ui->url_box_->clear();
    while (!in.atEnd()) urlHistory.append(in.readLine());
    const int n = urlHistory.size();
    // With seven lines oldestShown gives 2, so indices 6 down to 2 are added; with three lines, 2
    // down to 0. An empty history starts at -1 and skips the loop.
    for (int i = n - 1; i >= oldestShown(n); --i) ui->url_box_->addItem(urlHistory.at(i));
    file.close();
}

void OpenUrlDialog::appendUrlHistory() {
    const QString text = ui->url_box_->currentText();
    const int n = urlHistory.size();
    // Only the last five addresses are compared; an older one is written again and so becomes the
    // newest.
    for (int i = n - 1; i >= oldestShown(n); --i)
        if (urlHistory.at(i) == text) return;
    const QString path = historyFilePath();
    if (!QFile::exists(path)) createOwnerOnly(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << text << "\n";
    out.flush();
    file.close();
}

QString OpenUrlDialog::takeUrl() {
    appendUrlHistory();
    return ui->url_box_->currentText();
}

bool OpenUrlDialog::isSaveToLocal() const { return false; }

QString OpenUrlDialog::saveToLocalPath() const { return ui->path_line_->text(); }

// setChecked does not emit clicked, so OnCheckSaveToLocal does not run: the fields are disabled
// here by hand and EnableSaveToLocal is not sent.
void OpenUrlDialog::resetSaveToLocal() {
    ui->path_line_->setText(defaultSavePath());
    ui->path_line_->setEnabled(false);
    ui->browse_btn_->setEnabled(false);
    ui->save_to_local_checkbox_->setChecked(false);
}

void OpenUrlDialog::OnCheckSaveToLocal(bool is_checked) {
    ui->path_line_->setEnabled(is_checked);
    ui->browse_btn_->setEnabled(is_checked);
    emit EnableSaveToLocal(is_checked);
}

void OpenUrlDialog::OnBrowseBtnClicked() {
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("Please select a file to save the result"), QDir::currentPath(), "Videos(*.mp4);");
    // An empty name means the choice was cancelled; the earlier path then stays.
    if (!chosen.isEmpty()) ui->path_line_->setText(chosen);
}

void OpenUrlDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    // Not QDialog's handling: Escape must not close the dialog.
    QWidget::keyPressEvent(event);
}

void OpenUrlDialog::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}

void OpenUrlDialog::resizeEvent(QResizeEvent* event) {
    dialoglook::placeTitleStrip(typeBar, this);
    QDialog::resizeEvent(event);
}
