/*
 * Collects the evidence of a crash in a fresh process, where Qt can be used, and passes it to the
 * feedback program. crashHelperMain sets up the Qt application first, since the screen grab
 * depends on it, then takes the screenshot, looks up the newest log and dump, and starts the
 * program with the three paths.
 */
#include "app/CrashReport.h"

#include "app/CrashHandler.h"
#include "platform/kv_apppaths.h"
#include "ui/common/Product.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QString findNewestFile(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) return {};
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    QString newest;
    int newestDate = 0, newestTime = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QString suffix = files[i].suffix().toLower();
        if (suffix != "dmp" && suffix != "txt" && suffix != "jpg") continue;
        const QDateTime modified = files[i].lastModified();
        // Written as digits, dates and times sort as plain numbers: 20240131 is less than
        // 20240201, and 95959 (09:59:59) less than 100000.
        const int date = modified.toString("yyyyMMdd").toInt();
        const int time = modified.toString("hhmmss").toInt();
        // The strict comparisons let the earlier name keep a tie.
        if (i == 0 || date > newestDate || (date == newestDate && time > newestTime)) {
            newest = files[i].absoluteFilePath();
            newestDate = date;
            newestTime = time;
        }
    }
    return newest;
}

QString grabScreenToFile() {
    const QString folder = kvplatform::userConfigPath(kvplatform::UserFolder::Screen);
    QDir().mkpath(folder);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window id 0 stands for the whole screen. Without a screen the pixmap stays null and no file
    // is written.
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull()) return {};
    const QString path =
        folder + "/G_" + QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss") + ".jpg";
    shot.save(path);
    return path;
}

int crashHelperMain(int argc, char** argv) {
    // Matches the argument order in runHelper: the mode switch is argv[1], the locale argv[2].
    const QString locale = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Without a display there is nothing to grab, but the report still goes out.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString shot = grabScreenToFile();
    const QString log = findNewestFile(kvplatform::userConfigPath(kvplatform::UserFolder::Logs));
    const QString dump = findNewestFile(kvplatform::userConfigPath(kvplatform::UserFolder::Dump));
    kvproduct::startFeedbackProgram(
        kvproduct::feedbackArguments(kvproduct::FeedbackMode::CrashReport, locale, {dump, log, shot}));
    return 0;
}
