// A file dropped on the window.
#include "ui/mainwindow/MainWindow.h"

#include "ui/common/Product.h"
#include "base/Logger.h"
#include "ui/mainwindow/MainWindowParts.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

using namespace mainwindow;

// Accepts a drag only when it carries exactly one URL, then opens that file on the drop. dropEvent
// turns the URL into a native path and passes it to openDroppedFile, which checks that the file is
// there, then that its type is supported, and only then opens it.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && event->mimeData()->urls().size() == 1) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    // A URL that is not a local file gives an empty path here, and the checks in openDroppedFile
    // have to deal with it.
    const QString path = QDir::toNativeSeparators(urls.first().toLocalFile());
    Logger::errorf("Drop : playing drop file %s", local8(path).constData());
    openDroppedFile(path, "drop the invocation path: ", true);
}

// Returns true only when the path went on to openLocalFile. The caller supplies the log prefix,
// and waitForBox is passed on to both refusal notices.
bool MainWindow::openDroppedFile(const QString& path, const char* openedLog, bool waitForBox) {
    if (refuseMissingFile(path, kvproduct::kName, waitForBox)) return false;
    bool image = false;
    const bool supported = IsSupportedMediaFile(path, &image);
    isImageMedia = image;
    if (!supported) {
        showUnsupportedFile(kvproduct::kName, waitForBox);
        return false;
    }
    if (!path.isEmpty()) Logger::errorf("%s%s", openedLog, local8(path).constData());
    openLocalFile(path);
    return true;
}
