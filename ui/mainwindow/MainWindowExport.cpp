// Export hand-over to the export dialog, and the picture capture.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/common/Feedback.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "base/Logger.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "lens/lensCodes.h"
#include "mediainfo/SphericalMetadata.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

using namespace mainwindow;

void MainWindow::OnExportBtnClicked() {
    Logger::errorf("Export: Click the export button");
    if (exportDialog && !exportDialog->isProcessEnded()) {
        exportDialog->show();
        return;
    }
    if (pluginMediaInfo.width <= 0 || pluginMediaInfo.height <= 0) {
        Logger::errorf("Export: the medium's size is not known yet");
        return;
    }
    exportDialog = new ExportDialog(this);
    connect(exportDialog, &ExportDialog::ExportFinished, this, &MainWindow::OnExportFinished, Qt::QueuedConnection);
    connect(exportDialog, &ExportDialog::StopConvertSig, this, &MainWindow::OnStopConverterSlot,
            Qt::QueuedConnection);

    int type = ExportPlainVideo;
    const double rate = pluginMediaInfo.fps;
    if (renderModel == MODEL_DEVICE_SPHERE_FISHEYE) {
        type = isImageMedia ? ExportOneLensPhoto : ExportOneLensVideo;
        if (!isImageMedia) exportDialog->setFrameRate(rate);
        exportDialog->setSourceSize(pluginMediaInfo.width, pluginMediaInfo.height);
    } else if (renderModel == MODEL_DEVICE_SPHERE_DUAL) {
        type = isImageMedia ? ExportTwoLensPhoto : ExportTwoLensVideo;
        if (!isImageMedia) exportDialog->setFrameRate(rate);
    } else {
        type = isImageMedia ? ExportPlainPhoto : ExportPlainVideo;
        exportDialog->setFrameRate(rate);
    }
    exportDialog->setExportType(type);
    exportDialog->setSourcePath(currentPath);
    if (!buildExportArguments(type)) return;
    exportDialog->setArguments(exportArguments);
    update();
    if (exportDialog->exec() != QDialog::Accepted) return;
    exportTimer->start();
    exportDialog->startExport();
}

bool MainWindow::buildExportArguments(int type) {
    exportArguments.clear();
    exportOutputPath = ExportDialog::defaultOutputPath(currentPath);
    const int w = pluginMediaInfo.width;
    exportArguments << QDir::fromNativeSeparators(currentPath) << QDir::fromNativeSeparators(exportOutputPath)
                    << QString::number(w) << QString::number(w / 2) << QString::number(w)
                    << QString::number(w / 2);
    const bool lensType = type >= ExportOneLensVideo && type <= ExportTwoLensPhoto;
    const QString lens = QString::fromLatin1(mediaInfo.calibration);
    if (lensType && lens.isEmpty()) {
        OnExportFinished(false);
        return false;
    }
    const bool video = type == ExportOneLensVideo || type == ExportTwoLensVideo || type == ExportPlainVideo;
    exportArguments.prepend(video ? "video" : "image");
    exportArguments << (lensType ? lens : QString());
    exportArguments << ((type == ExportOneLensVideo || type == ExportOneLensPhoto)   ? "0"
                        : (type == ExportTwoLensVideo || type == ExportTwoLensPhoto) ? "1"
                                                                                     : "3");
    exportArguments << "20"
                    << "title"
                    << "0";
    return true;
}

void MainWindow::restoreExportButton() {
    exportTimer->stop();
    bottomBar->showExportIdle();
}

void MainWindow::OnExportFinished(bool is_sucess) {
    restoreExportButton();
    if (!is_sucess) {
        Feedback::run(this, Feedback::message(tr("Export failed!")));
        return;
    }
    const int type = exportDialog ? exportDialog->exportType() : -1;
    if (type == ExportOneLensVideo || type == ExportTwoLensVideo || type == ExportPlainVideo) {
        const QString out = QDir::fromNativeSeparators(exportDialog->outputPath());
        const QString temp = out + "metadata.MP4";
        const QByteArray outPath = local8(out);
        const QByteArray tempPath = local8(temp);
        const int injected = injectSphericalMetadata(outPath.constData(), tempPath.constData(), "");
        // The copy replaces the export in one step, and only when it is whole.
        if (injected == 0 && QFileInfo(temp).size() > 0) {
            if (std::rename(tempPath.constData(), outPath.constData()) != 0)
                Logger::errorf("Export: could not replace %s with its spherical copy", outPath.constData());
        } else {
            Logger::errorf("Export: no spherical metadata written into %s", outPath.constData());
        }
        QFile::remove(temp);
    }
    Logger::errorf("Export: Export success");
}

void MainWindow::OnExportTimerOut() {
    const QString tip = exportDialog ? exportDialog->sourceFileName() + " " + tr("is exporting") : QString();
    bottomBar->showExporting(exportFrame, tip);
    exportFrame = exportFrame >= BottomBar::kExportFrames ? 1 : exportFrame + 1;
}

void MainWindow::OnStopConverterSlot() { restoreExportButton(); }

bool MainWindow::confirmCloseDuringExport() {
    if (!exportDialog || exportDialog->isProcessEnded()) return true;
    Feedback::Content question = Feedback::question(tr("Exporting now, closing KavoPlay will stop the export."));
    question.leftText = tr("Close");
    if (Feedback::run(this, question) == 0) return false;
    exportDialog->stopExport();
    exportDialog->hide();
    OnStopConverterSlot();
    return true;
}

void MainWindow::OnCapture() {
    const QImage picture = glWidget->grabFramebuffer();
    QString name;
    if (!currentPath.isEmpty()) {
        const int cut = std::max(currentPath.lastIndexOf('/'), currentPath.lastIndexOf('\\'));
        name = currentPath.mid(cut + 1);
        const int dot = name.lastIndexOf('.');
        if (dot >= 0) name.truncate(dot);
        name += "_capture.JPG";
    }
    // A folder that is there: the desktop, else the pictures folder, else home.
    QString folder = QDir::homePath();
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::PicturesLocation}) {
        const QString candidate = QStandardPaths::writableLocation(location);
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir()) {
            folder = candidate;
            break;
        }
    }
    const QString start = folder + QDir::separator() + name;
    const QString file = QFileDialog::getSaveFileName(this, tr("Result save to"), start, "Images(*.jpg *.JPG);");
    if (file.isEmpty()) return;
    if (!picture.save(file, "JPG")) {
        Feedback::run(this, Feedback::message(tr("Save failed!")));
    }
}
