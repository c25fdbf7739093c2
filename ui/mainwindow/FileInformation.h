// What is known about the medium that is playing: the video or photo page,
// filled once from the window's media record and the file system.
#pragma once

#include "panoplayer/PanoPlayerOption.h"

#include <QDialog>
#include <QString>

class MainWindowHost;
class QLabel;
class QPushButton;
class QStackedWidget;
class TypeBar;

class FileInformation : public QDialog {
    Q_OBJECT

public:
    explicit FileInformation(QWidget* parent);

    void setMediaInfo(const KavoPanoPlayer::PluginMediaInfo* info) { mediaInfo_ = info; }
    void setFile(bool isVideo, QString path);
    // The video's length as the window shows it; set before setFile.
    void setDuration(const QString& text) { timeLen_ = text; }

    static QString formatFileSize(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The form, each widget under its name as its object name ("type_bar"
    // for the title strip): page 0 video, page 1 photo.
    QStackedWidget* stackedWidget = nullptr;
    QLabel *timeLen_lab_, *resolution_lab_, *width_lab_, *height_lab_, *videoBitrate_lab_, *frameRate_lab_,
        *encodFormat_lab_, *audioBitrate_lab_, *channel_lab_, *sampleRate_lab_, *name_lab_, *fileType_lab_,
        *fileSize_lab_, *location_lab_;
    QLabel *resolution_lab_img_, *width_lab_img_, *height_lab_img_, *bitDepth_lab_img_, *identification_lab_img_,
        *name_lab_img_, *fileType_lab_img_, *fileSize_lab_img_, *location_lab_img_;
    QLabel* ldentification_ = nullptr;
    QPushButton *confirm_btn_, *confirm_btn_img_;
    TypeBar* typeBar_ = nullptr;

    // What the labels show of the file: its name, type, folder and size, and
    // the photo's bit depth.
    QString fileName_;
    QString fileType_;
    QString location_;
    QString fileSize_;
    int bitDepth_ = 0;

    void fillLabels();
    void showBitDepth(const QString& path);
    void openLocation(const QString& folder);
    bool isStream() const;

    QString timeLen_;
    MainWindowHost* mainWindow_ = nullptr;
    const KavoPanoPlayer::PluginMediaInfo* mediaInfo_ = nullptr;
};
