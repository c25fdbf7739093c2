// The play list panel: adding files, playing from the list, and the panel's
// slide in and out.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/mainwindow/TitleBar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <cstring>

using namespace mainwindow;

// Fills the play list, starts media from it and slides its panel in and out. Files picked for the
// list are probed one at a time and pass through pendingItems to OnDurationChanged, which adds
// them together with their duration. A double click sets the media flags and goes to playControl.
// The panel has two sets of coordinates, placePlayListControls for its resting places and
// SlotPlayList for the steps between them, and the two have to end on the same pixels.
void MainWindow::OnAddFileToListBtnClicked() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Browse"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        "Videos&&Images(*.mp4 *.mov *.flv *.jpg);;Images(*.jpg)");
    if (files.isEmpty()) return;
    QDir::setCurrent(QFileInfo(files.first()).absolutePath());
    OnAddFilesToPlayList(files);
}

void MainWindow::OnAddFilesToPlayList(QStringList files) {
    for (const QString& f : files) {
        const QString path = QDir::toNativeSeparators(f);
        bool image = false;
        // An unsupported file is passed over without a message, and the rest of the selection is
        // still added.
        if (!IsSupportedMediaFile(path, &image)) continue;
        // The last value keeps the file from becoming the current entry: adding does not change
        // what plays.
        pendingItems.append({path, image, false});
        // Lowered before OnDurationChanged, which raises it again. In the opposite order the wait
        // below would never end.
        listItemAdded = false;
        std::memset(&probeInfo, 0, sizeof probeInfo);
        panoMediaInfo(local8(path).constData(), &probeInfo);
        OnDurationChanged(probeInfo.duration / 1000);
        while (!listItemAdded) QCoreApplication::processEvents();
    }
}

void MainWindow::OnDurationChanged(qint64 duration) {
    if (pendingItems.isEmpty()) return;
    // Entries leave in the order they were queued, so each duration must be reported in that same
    // order.
    const PendingItem item = pendingItems.takeFirst();
    playList->addFile(item.path, item.isImage, duration, item.makeCurrent);
    listItemAdded = true;
}

void MainWindow::OnPlayListDoubleClicked(QString file_path, int) {
    if (file_path.isEmpty()) return;
    bool image = false;
    // Called only for its answer about photos; the result is ignored, and a file it would refuse
    // is still handed to playControl.
    IsSupportedMediaFile(file_path, &image);
    isImageMedia = image;
    showDisplayPage();
    titleBar->showFile(displayFileName(file_path), file_path);
    isStreamMedia = false;
    playControl(file_path);
}

void MainWindow::placePlayListControls() {
    const int bh = playListButton->height();
    if (playListOpen) {
        // The list overlaps the right edge by its own border. In a window 1280 wide and 800 high
        // it starts at x 979, is 739 high, and leaves the bottom bar 978.
        playList->setGeometry(width() - 301, 61, kPlayListWidth, height() - 61);
        playListButton->move(width() - kPlayListWidth - playListButton->width(),
                             titleBar->height() + (height() - titleBar->height() - bh) / 2);
        bottomBar->resize(width() - 302, kBottomBarHeight);
    } else {
        // Closed, the list keeps its size and is pushed out until one pixel column is left inside
        // the window.
        playList->setGeometry(width() - 1, 61, kPlayListWidth, height() - 61);
        playListButton->move(width() - playListButton->width(),
                             titleBar->rect().bottom() + (height() - titleBar->height() - bh) / 2);
        bottomBar->resize(width() - 2, kBottomBarHeight);
    }
    // The position is reckoned from the window's own x() and y(), so the bar has to be placed
    // again when the window moves, not only when it is resized.
    bottomBar->move(x() + 1, y() + height() - 62);
}

void MainWindow::OnPlayListBtnClicked() {
    // The new state is stored before the slide begins, so placePlayListControls already works with
    // the final layout while the panel is still moving.
    playListOpen = !playListOpen;
    playListOpening = playListOpen;
    playListTimer->start(10);
}

void MainWindow::SlotPlayList() {
    static int s = 1;  // shared by all slides
    // Each tick moves 12 pixels, so 25 ticks cover the 300 of kPlayListWidth, about a quarter of a
    // second at 10 ms each.
    playListStep += 12;
    const int bh = playListButton->height();
    if (playListOpening) {
        // s runs from 1 to 25: the list goes from width() - 13 to width() - 301, its resting place
        // when open.
        playList->move(width() - 12 * s - 1, 61);
        playList->show();
        playListButton->move(width() - 1 - 12 * s - 20, titleBar->height() + (height() - titleBar->height() - bh) / 2);
        bottomBar->resize(width() - 12 * s - 2, kBottomBarHeight);
    } else {
        // The way back runs from width() - 289 to width() - 1, where placePlayListControls puts a
        // closed list.
        playList->move(width() - kPlayListWidth + 12 * s - 1, 61);
        playList->show();
        playListButton->move(width() - 20 - 312 + 12 * (s + 1),
                             titleBar->rect().bottom() + (playList->height() - bh) / 2);
        bottomBar->resize(width() - 302 + 12 * s, kBottomBarHeight);
    }
    ++s;
    if (playListStep >= kPlayListWidth) {
        // Hidden only after the last step, so the list stays in sight while it slides out.
        if (!playListOpening) playList->hide();
        playListStep = 0;
        // Both counters start afresh, or the next slide would begin outside its range.
        s = 1;
        playListTimer->stop();
    }
}

// Presses the button instead of hiding the list itself, so it relies on the panel being open at
// that moment.
void MainWindow::OnListEmptyHide() { playListButton->click(); }
