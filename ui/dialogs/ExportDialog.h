// Export of the playing medium to a stitched equirectangular file through the
// outside converter program; photos are tagged afterwards through exiftool.
#pragma once

#include <QDialog>
#include <QDir>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

#include "base/StagedFile.h"
#include "lens/lensModels.h"
#include "panostitch/PanoStitch.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProcess;
class QProgressBar;
class QPushButton;
class TypeBar;

// Kinds of export, chosen by the main window.
enum ExportType {
    ExportOneLensVideo = 0,
    ExportTwoLensVideo = 1,
    ExportOneLensPhoto = 2,
    ExportTwoLensPhoto = 3,
    ExportPlainPhoto = 4,
    ExportPlainVideo = 5,
};

// The export type of a medium of that lens form, a photo or a video; a form
// the exports do not stitch goes out as a plain picture.
int exportTypeOf(lensModelKind lens, bool photo);
// The lens form an export type stitches (LENS_MODEL_EQUIRECT: none).
lensModelKind exportLensOf(int type);
// Whether an export type writes a video (false for photos and unknown types).
bool exportIsVideo(int type);

// The converter's twelve arguments, in order (see ConverterSlot).
using ConverterArguments = QStringList;

enum ConverterSlot {
    SlotKind = 0,
    SlotSource = 1,
    SlotOutput = 2,
    SlotSourceWidth = 3,
    SlotHalfWidth = 4,
    SlotOutputWidth = 5,
    SlotOutputHeight = 6,
    SlotLens = 7,
    SlotLayout = 8,
    SlotBitrate = 9,
    SlotCameraModel = 10,
    SlotFrameRate = 11,
    ConverterSlotCount = 12,
};

class ExportDialog : public QDialog, public KavoPanoStitch::IPanoStitchListener {
    Q_OBJECT

public:
    explicit ExportDialog(QWidget* parent = nullptr);
    ~ExportDialog() override;

    void setFrameRate(double rate) { frameRate = rate; }
    void setSourceSize(int width, int height) {
        sourceWidth = width;
        sourceHeight = height;
    }
    // The widest picture the stitcher can draw (0: unknown); set before setArguments.
    void setDrawLimit(int width) { drawLimit = width; }
    static int stitcherDrawLimit();
    // Why the last export failed, when the converter said (empty otherwise).
    QString failureReason() const { return failureText; }
    void setExportType(int type);
    void setSourcePath(const QString& path);
    // The export's default name: the source's, "_360" before its suffix, in
    // the source's folder.
    static QString defaultOutputPath(const QString& source);
    void setArguments(const QStringList& list);

    // Runs the export; returns once the run has ended.
    void startExport();
    void stopExport();

    int exportType() const { return currentType; }
    QString outputPath() const { return targetPath; }
    QString sourceFileName() const;
    QString outputFileName() const;
    bool isProcessEnded() const { return processEnded; }
    const ConverterArguments& converterArguments() const { return arguments; }

    // Model name from the first two characters of a video's serial number.
    QString cameraModelName(QString path);
    static QString modelForVideoSerial(const QString& serial);
    // Tags `file` in place; false when exiftool fails (the file is left untagged).
    bool runExiftool(QString file, QString makeArg, QString modelArg, QString serialArg);
    bool confirmOverwrite(QString path);
    void showExporting();

    // Where the converter must lie, and its working folder.
    QDir appDir;

    // Stitcher callbacks (the in-process stitcher is built but never started).
    void onPanoStitchStateChanged(int state, std::string message) override;
    void onPanoStitchProgress(int percent) override;

signals:
    void ExportFinished(bool ok);
    void UpdateProgress();
    void StopConvertSig();

public slots:
    void OnConvertFinished();
    void OnBrowseBtnClicked();
    void OnCancelBtnClicked();
    void OnStartBtnClicked();
    void OnProcessEnd();
    void OnUpdateProgress();
    void OnWidthChanged(QString text);
    void OnHeightChanged(QString text);
    void OnbitrateChanged(QString text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The form; each widget carries its name as its object name ("type_bar"
    // for the title strip).
    QFrame* arg_frame_ = nullptr;
    QLabel* label_3 = nullptr;
    QComboBox* resBox_ = nullptr;
    QLineEdit* width_edit_ = nullptr;
    QLabel* label_7 = nullptr;
    QLineEdit* height_edit_ = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* export_path_edit_ = nullptr;
    QPushButton* export_path_btn_ = nullptr;
    QLabel* label_4 = nullptr;
    QLineEdit* bitrate_edit_ = nullptr;
    QLabel* label_5 = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* label_8 = nullptr;
    QComboBox* format_comb_ = nullptr;
    QLabel* size_hint_label_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* ok_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    TypeBar* typeBar = nullptr;

    void setupForm();
    bool sizeAcceptable(double width) const;
    QString sizeProblem(double width) const;
    bool fieldsAcceptable() const;
    void setSizeStyle(bool error);
    void readProgressLine(const QByteArray& line);
    QList<QByteArray> converterTail;  // its last other lines, logged when it fails
    // The honest end of a run that produced nothing usable.
    void finishFailed();
    bool outputUsable() const;
    bool convertedUsable() const;
    // Tags the stitched photo at `from` and publishes it at the output path.
    bool tagPhoto(const QString& from);
    QStringList exiftoolArguments(const QString& makeArg, const QString& modelArg, const QString& serialArg) const;
    bool runTagger(const QStringList& args, const QByteArray& input, QByteArray* output);
    bool tagPhotoBytes(const QByteArray& photo, QByteArray* tagged, const QString& makeArg, const QString& modelArg,
                       const QString& serialArg);
    QString converterPath() const;
    QString exiftoolPath() const;

    int currentType = 0;
    QString sourcePath;
    QString targetPath;
    double frameRate = 0.0;
    bool processEnded = true;
    QProcess* converter = nullptr;
    KavoPanoStitch::PanoStitch stitcher;
    int sourceWidth = 0;
    int sourceHeight = 0;
    bool stopRequested = false;
    // What the converter writes, unnamed beside the output until published.
    std::unique_ptr<StagedFile> converted;
    bool folderChosen = false;
    int widthLimit = 0;
    int drawLimit = 0;
    QString failureText;
    bool exporting = false;
    int progress = 0;
    ConverterArguments arguments;
};
