// The picture capture.
#include "ui/mainwindow/MainWindow.h"

#include "ui/common/Feedback.h"
#include "panoplayer/GLSurfaceWidget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QImage>

#include <algorithm>

// Grabs the rendered frame before the save dialog opens, so the file holds the picture of the
// moment of the click. It then proposes a folder and a name made from the current path and writes
// a JPEG. With no current path the name stays empty; a cancelled dialog writes nothing, and a
// failed write ends in a message.
void MainWindow::OnCapture() {
    const QImage picture = glWidget->grabFramebuffer();
    QString name;
    if (!currentPath.isEmpty()) {
        // Either slash may come last. With neither, both searches give -1 and mid(0) keeps the
        // whole string.
        const int cut = std::max(currentPath.lastIndexOf('/'), currentPath.lastIndexOf('\\'));
        name = currentPath.mid(cut + 1);
        // Only the last extension goes: "trip.v2.mp4" gives "trip.v2_capture.JPG".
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

void MainWindow::onScreenShot(ScreenShot*) {}

void MainWindow::CaptureSlot(ScreenShot*) {}
