// Every progress report the window handles, with what its bottom bar shows
// right after it. Connected after the window's own queued slot, so each entry
// is read just after that slot has run: nothing the bar showed in between two
// looks of a test is lost, however long the test was kept from looking.
#pragma once

#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "tests/ui/mainwindow/main_window_access.h"

#include <QLabel>
#include <QObject>
#include <QString>

#include <chrono>
#include <vector>

class ProgressLog {
public:
    struct Entry {
        qint64 reported;  // the player's position, in milliseconds
        qint64 slider;    // the slider's position once the window took it
        QString time;     // the time label
        QString length;   // the length label
        std::chrono::steady_clock::time_point when;  // handled by the window
    };

    explicit ProgressLog(MainWindow& window) {
        connection = QObject::connect(
            &window, &MainWindow::processSig, &window,
            [this, &window](long position, long) {
                entries.push_back({position, MainWindowTestAccess::progressSlider(window)->position,
                                   MainWindowTestAccess::timeLabel(window)->text(),
                                   MainWindowTestAccess::lengthLabel(window)->text(),
                                   std::chrono::steady_clock::now()});
            },
            Qt::QueuedConnection);
    }
    ~ProgressLog() { QObject::disconnect(connection); }
    ProgressLog(const ProgressLog&) = delete;
    ProgressLog& operator=(const ProgressLog&) = delete;

    std::vector<Entry> entries;

private:
    QMetaObject::Connection connection;
};
