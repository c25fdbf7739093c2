/*
 * Shows the properties of the current video or photo in a frameless dialog with two form pages.
 * The constructor builds both pages through a row-by-row form helper and keeps pointers to the
 * value labels; nothing is filled in until setFile runs. setFile picks the page, takes the name,
 * folder and size from the path, and then writes the labels from these and from the media record
 * and duration text handed over earlier, so both must be set first. Whether the medium is a stream
 * is asked of the main window at each use, and it decides both the texts and whether the folder
 * link reacts.
 */
#include "ui/mainwindow/FileInformation.h"

#include "ui/common/DialogLook.h"
#include "ui/common/MainWindowHost.h"
#include "ui/common/TypeBar.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QUrl>

namespace {

const char kButtonStyle[] =
    "QPushButton{background-color:#ffd500;color:#1f2020;font-size:14px;font-family:\"微软雅黑\";border:none;"
    "border-radius:2px;}QPushButton:hover{background-color:#efc800;}";

// Shows `text`, cut to `limit` characters and "..." when longer.
QString shortened(const QString& text, int limit) {
    return text.size() > limit ? text.left(limit) + "..." : text;
}

// Fills a page's grid from top to bottom in call order. The page becomes parent of the widgets, so
// the builder can be a short-lived local while the labels it returned live on.
class FormBuilder {
public:
    FormBuilder(QWidget* page, QGridLayout* grid) : page(page), grid(grid) {}

    QLabel* row(const char* captionName, const QString& caption, const char* valueName, bool location = false) {
        auto* box = new QHBoxLayout;
        box->setSpacing(0);
        auto* c = new QLabel(caption, page);
        c->setObjectName(captionName);
        c->setStyleSheet("color:#868989;font-size:12px;");
        auto* v = new QLabel(page);
        v->setObjectName(valueName);
        // A location row is taller, so that a wrapped folder path has room for more than one line.
        const int h = location ? 40 : 25;
        for (QLabel* l : {c, v}) {
            l->setMinimumHeight(h);
            l->setMaximumHeight(h);
        }
        // In a location row the stretches 4, 1 and 5 share the width: four tenths caption, one
        // tenth gap, half value. The other rows use no stretch factors.
        box->addWidget(c, location ? 4 : 0);
        if (location) {
            c->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            v->setWordWrap(true);
            v->setStyleSheet("color:#2992FF;text-decoration:underline;");
            box->addStretch(1);
            box->addWidget(v, 5);
        } else {
            box->addWidget(v);
        }
        grid->addLayout(box, next++, 0);
        return v;
    }
    // The caption is found again by its object name, so that name must be unique within the page.
    // The fixed size replaces the height limits row() has just set.
    QLabel* fixedRow(const char* captionName, const QString& caption, const char* valueName) {
        QLabel* v = row(captionName, caption, valueName);
        for (QLabel* l : {page->findChild<QLabel*>(captionName), v}) l->setFixedSize(200, 25);
        return v;
    }
    // Takes three grid rows: a 10 pixel gap, the line itself and another gap. After six rows at 0
    // to 5, the line lands in row 7 and the next row() in 9.
    void separator(const char* name) {
        grid->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), next++, 0);
        auto* f = new QFrame(page);
        f->setObjectName(name);
        f->setFixedHeight(1);
        f->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        f->setStyleSheet("background:#cccccc;");
        grid->addWidget(f, next++, 0);
        grid->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), next++, 0);
    }
    // Uses two grid rows, a 20 pixel gap and then the button, which equal stretches on both sides
    // keep centred.
    QPushButton* button(const char* name, const QString& text) {
        grid->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), next++, 0);
        auto* box = new QHBoxLayout;
        auto* b = new QPushButton(text, page);
        b->setObjectName(name);
        b->setFixedSize(80, 28);
        b->setStyleSheet(kButtonStyle);
        box->addStretch();
        box->addWidget(b);
        box->addStretch();
        grid->addLayout(box, next++, 0);
        return b;
    }

private:
    QWidget* page;
    QGridLayout* grid;
    int next = 0;
};

}  // namespace

// The order in which the pages are added matters: setFile and fillLabels rely on index 0 being the
// video page and 1 the photo page.
FileInformation::FileInformation(QWidget* parent)
    : QDialog(parent), mainWindow_(MainWindowHost::of(parent)) {
    setObjectName("FileInformation");
    setWindowTitle("FileInformation");
    resize(604, 586);
    setStyleSheet("QDialog,QLabel{background:#eeeeee;}QLabel{color:#333333;font-size:12px;font-family:\"微软雅黑\";}");
    auto* gridLayout = new QGridLayout(this);
    gridLayout->setObjectName("gridLayout");
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 40, 0, 0);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName("stackedWidget");
    gridLayout->addWidget(stackedWidget, 0, 0);

    // Created without a parent; the stacked widget takes ownership when the page is added below.
    auto* page = new QWidget;
    page->setObjectName("page");
    auto* grid2 = new QGridLayout(page);
    grid2->setObjectName("gridLayout_2");
    grid2->setContentsMargins(110, 20, 90, 20);
    FormBuilder v(page, grid2);
    timeLen_lab_ = v.row("label_2", tr("Duration:"), "timeLen_lab_");
    resolution_lab_ = v.row("resolution_", tr("Resolution:"), "resolution_lab_");
    width_lab_ = v.row("label_6", tr("Width Pixels:"), "width_lab_");
    height_lab_ = v.row("label_5", tr("Height Pixels:"), "height_lab_");
    videoBitrate_lab_ = v.row("videoBitrate_", tr("Video Bitrate:"), "videoBitrate_lab_");
    frameRate_lab_ = v.row("frameRate_", tr("Frame Rate:"), "frameRate_lab_");
    v.separator("frame");
    encodFormat_lab_ = v.row("encodFormat_", tr("Encoding Format:"), "encodFormat_lab_");
    audioBitrate_lab_ = v.row("audioBitrate_", tr("Audio Bitrate:"), "audioBitrate_lab_");
    channel_lab_ = v.row("label", tr("Channel:"), "channel_lab_");
    sampleRate_lab_ = v.row("sampleRate_", tr("Voice Sample Rate:"), "sampleRate_lab_");
    v.separator("frame_2");
    name_lab_ = v.fixedRow("metadata_", tr("File Name:"), "name_lab_");
    fileType_lab_ = v.row("panoramicTag_", tr("File Type:"), "fileType_lab_");
    fileSize_lab_ = v.row("resolutionImg_", tr("File Size:"), "fileSize_lab_");
    location_lab_ = v.row("label_7", tr("Location:"), "location_lab_", true);
    confirm_btn_ = v.button("confirm_btn_", tr("OK"));
    stackedWidget->addWidget(page);

    auto* page2 = new QWidget;
    page2->setObjectName("page_2");
    auto* grid3 = new QGridLayout(page2);
    grid3->setObjectName("gridLayout_3");
    grid3->setSpacing(6);
    grid3->setContentsMargins(110, 30, 90, 40);
    FormBuilder p(page2, grid3);
    resolution_lab_img_ = p.row("resolution_1", tr("Resolution:"), "resolution_lab_img_");
    width_lab_img_ = p.row("label_9", tr("Width Pixels:"), "width_lab_img_");
    height_lab_img_ = p.row("label_10", tr("Height Pixels:"), "height_lab_img_");
    bitDepth_lab_img_ = p.row("videoBitrate_1", tr("Bit Depth:"), "bitDepth_lab_img_");
    identification_lab_img_ = p.row("ldentification_", tr("Identification:"), "identification_lab_img_");
    // The caption's pointer is kept here, unlike the other captions, because the whole row is
    // hidden at the end of the constructor.
    ldentification_ = page2->findChild<QLabel*>("ldentification_");
    p.separator("frame_6");
    name_lab_img_ = p.fixedRow("metadata_1", tr("File Name:"), "name_lab_img_");
    fileType_lab_img_ = p.row("panoramicTag_1", tr("File Type:"), "fileType_lab_img_");
    fileSize_lab_img_ = p.row("resolutionImg_1", tr("File Size:"), "fileSize_lab_img_");
    location_lab_img_ = p.row("label_11", tr("Location:"), "location_lab_img_", true);
    confirm_btn_img_ = p.button("confirm_btn_img_", tr("OK"));
    stackedWidget->addWidget(page2);
    stackedWidget->setCurrentIndex(1);

    dialoglook::makeFrameless(this);
    typeBar_ = new TypeBar(this);
    connect(confirm_btn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(confirm_btn_img_, &QPushButton::clicked, this, &QDialog::accept);
    // Plain labels have no clicked signal, so the dialog watches their events and eventFilter
    // turns them into links.
    location_lab_->installEventFilter(this);
    location_lab_img_->installEventFilter(this);
    ldentification_->hide();
    identification_lab_img_->hide();
}

// Without a main window the medium counts as a local file.
bool FileInformation::isStream() const { return mainWindow_ && mainWindow_->isStreamMediaLoaded(); }

void FileInformation::setFile(bool isVideo, QString path) {
    // Must precede fillLabels, which reads the current page to tell a photo from a video.
    stackedWidget->setCurrentIndex(isVideo ? 0 : 1);
    dialoglook::placeTitleStrip(typeBar_, this);
    typeBar_->setStyleSheet(dialoglook::kWhiteStripStyle);
    if (isStream()) {
        path.replace('\\', '/');
        // With no slash lastIndexOf gives -1, so mid(0) keeps the whole text; "a/b/c.mp4" gives
        // "c.mp4".
        fileName_ = path.mid(path.lastIndexOf('/') + 1);
        location_ = path;
        fileSize_ = "0.00";
    } else {
        fileSize_ = formatFileSize(path);
        const QFileInfo info(path);
        fileName_ = info.fileName();
        fileType_ = info.suffix();
        location_ = info.absolutePath();
    }
    // The title needs the full name, so it is set before fillLabels cuts fileName_ for its label.
    typeBar_->setTitle(fileName_);
    fillLabels();
    showBitDepth(path);
}

void FileInformation::fillLabels() {
    const bool photo = stackedWidget->currentIndex() == 1;
    // Works on a copy, and on a default record when none was set, so the labels can be written
    // either way.
    const KavoPanoPlayer::PluginMediaInfo info = mediaInfo_ ? *mediaInfo_ : KavoPanoPlayer::PluginMediaInfo{};
    QLabel* name = photo ? name_lab_img_ : name_lab_;
    QLabel* location = photo ? location_lab_img_ : location_lab_;
    (photo ? resolution_lab_img_ : resolution_lab_)
        ->setText(QString::number(info.width) + "*" + QString::number(info.height));
    (photo ? width_lab_img_ : width_lab_)->setText(QString::number(info.width));
    (photo ? height_lab_img_ : height_lab_)->setText(QString::number(info.height));
    if (fileName_.size() > 16) {
        name->setToolTip(fileName_);
        // A 17-character name becomes its first 16 characters plus "..."; the tooltip set just
        // before keeps the full name.
        fileName_ = shortened(fileName_, 16);
    }
    name->setText(fileName_);
    (photo ? fileType_lab_img_ : fileType_lab_)
        ->setText(isStream() ? tr("Network media files") : fileType_ + tr("format file"));
    (photo ? fileSize_lab_img_ : fileSize_lab_)->setText(fileSize_);
    location->setToolTip(location_);
    // Only the label's text is cut. location_ stays whole because a click opens it as a folder.
    location->setText(shortened(location_, 26));
    // The rows below exist only on the video page.
    if (photo) return;
    // Up to six significant digits without trailing zeros: 30 shows as "30fps", 23.976 as
    // "23.976fps".
    frameRate_lab_->setText(QString::number(double(info.fps), 'g', 6) + "fps");
    // Bit rates are divided by 1024 but the sample rate by 1000: 2048000 gives "2000kbps", 48000
    // gives "48kHz".
    videoBitrate_lab_->setText(QString::number(info.videoBitrate / 1024) + "kbps");
    audioBitrate_lab_->setText(QString::number(info.audioBitrate / 1024) + "kbps");
    sampleRate_lab_->setText(QString::number(info.sampleRate / 1000) + "kHz");
    channel_lab_->setText(QString::number(info.channels));
    timeLen_lab_->setText(timeLen_);
    encodFormat_lab_->setText("H.264");
}

// An empty path, or one ending in a slash, has no file name and yields an empty text.
QString FileInformation::formatFileSize(const QString& path) {
    if (path.isEmpty() || QFileInfo(path).fileName().isEmpty()) return QString();
    float size = float(QFileInfo(path).size());
    const char* units[] = {"B", "K", "M", "G"};
    int unit = 0;
    // The comparison is strict and stops at G: 1024 bytes stay "1024.00B", 1536 become "1.50K",
    // and 5120 G would still be shown in G.
    while (size > 1024 && unit < 3) {
        size /= 1024;
        ++unit;
    }
    return QString::number(double(size), 'f', 2) + units[unit];
}

void FileInformation::showBitDepth(const QString& path) {
    // The format the picture would load in, from its header: decoding a
    // large photo here would hold the window and hundreds of megabytes.
    const QImage::Format format = QImageReader(path).imageFormat();
    // A one-pixel image is enough to ask Qt for the format's bit planes: 24 for RGB32, 32 for
    // ARGB32. A file the reader cannot identify as a picture shows 0.
    bitDepth_ = format == QImage::Format_Invalid ? 0 : QImage(1, 1, format).bitPlaneCount();
    bitDepth_lab_img_->setText(QString::number(bitDepth_));
}

void FileInformation::openLocation(const QString& folder) {
    // A stream's address is no folder: the file manager never gets it.
    if (isStream()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool FileInformation::eventFilter(QObject* watched, QEvent* event) {
    // The lambda reads location_ when the event arrives, so the filter installed once in the
    // constructor follows later setFile calls. Events the link helper does not consume go on to
    // the base class.
    if ((watched == location_lab_ || watched == location_lab_img_) &&
        dialoglook::linkLabelEvent(this, event, [this] { openLocation(location_); }))
        return true;
    return QDialog::eventFilter(watched, event);
}

void FileInformation::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    dialoglook::paintFace(this);
}
