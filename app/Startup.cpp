#include "app/Startup.h"

#include "app/CrashHandler.h"
#include "app/QuitSignals.h"
#include "ui/common/Feedback.h"
#include "resources/KvResources.h"
#include "base/Logger.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/UiFonts.h"
#include "platform/kv_apppaths.h"
#include "platform/kv_openwith.h"
#include "ui/common/FileFailure.h"
#include "ui/common/KvSettings.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSurfaceFormat>
#include <QThread>
#include <QTranslator>
#include <QWindow>

#include <cerrno>

namespace {

// Longest wait for the window manager to place the new window.
constexpr int kPlacementWaitMs = 3000;

bool primaryScreenIsFourK() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && kvIsFourKScreen(screen->geometry().width(), screen->devicePixelRatio());
}

// What start-up could not make: the per-user folder or the settings file in it.
enum class Unmade { Folder, SettingsFile };

QString startupFailureText(Unmade what, bool outOfSpace) {
    if (what == Unmade::Folder) {
        return outOfSpace ? QObject::tr("Failed to create configuration file folder. There is not enough space on "
                                        "the disk.\nKavoPlay will shut down.")
                          : QObject::tr("Failed to create configuration file folder. Please check that you have "
                                        "the required access rights.\nKavoPlay will shut down.");
    }
    return outOfSpace ? QObject::tr("Failed to create configuration file. There is not enough space on the "
                                    "disk.\nKavoPlay will shut down.")
                      : QObject::tr("Failed to create configuration file. Please check that you have the "
                                    "required access rights.\nKavoPlay will shut down.");
}

int startupFailure(Unmade what, bool outOfSpace) {
    Feedback::Content message = Feedback::message(startupFailureText(what, outOfSpace));
    message.size = QSize(400, 300);
    Feedback::run(nullptr, message);
    return -1;
}

}  // namespace

void applyDefaultSurfaceFormat() {
    QSurfaceFormat format;
    format.setSamples(16);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
}

void selectResolutionResources() {
    const bool fourK = primaryScreenIsFourK();
    kvSelectResourceBundle(fourK);
    if (fourK)
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    else
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
}

void registerOpenWithEntry() {
    if (kvplatform::openWithEntryExists()) return;
    // Started detached and not waited for; a missing helper is ignored.
    QProcess::startDetached(kvplatform::helperProgramPath(kvplatform::kRegistOpenProgram), {});
}

void waitUntilPlaced(QWidget* window) {
    QDeadlineTimer deadline(kPlacementWaitMs);
    for (;;) {
        // Events only, no event loop of its own: start-up goes on in order.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const QWindow* handle = window->windowHandle();
        if (!window->isVisible() || (handle && handle->isExposed()) || deadline.hasExpired()) break;
        QThread::msleep(5);
    }
    // The window's new place comes before its first exposure.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QSize startupWindowSize(int availableHeight) {
    const int height = availableHeight * 3 / 4;
    return QSize(height / 2 * 3, height);
}

void installTranslations(const QString& locale) {
    // Installed once for the life of the process.
    static QTranslator programTexts;
    static QTranslator toolkitTexts;
    if (locale == "zh_CN" || locale == "zh_TCN") {
        QLocale::setDefault(QLocale(locale));
        programTexts.load(locale == "zh_CN" ? ":/Translator/kaplay_zh.qm" : ":/Translator/kaplay_fan_zh.qm");
        QCoreApplication::installTranslator(&programTexts);
        toolkitTexts.load(":/Translator/qt_zh_CN.qm");
        QCoreApplication::installTranslator(&toolkitTexts);
    } else if (locale == "en_US") {
        QLocale::setDefault(QLocale("en_US"));
    }
}

int kavoPlayMain(int argc, char** argv) {
    installCrashHandler();
    // A signal to end that comes while the application object is being made
    // is held until the event loop can take it.
    catchQuitSignals();

    applyDefaultSurfaceFormat();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // Qt reads this one only before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    // Set by a signal to end (SIGTERM, SIGINT, SIGHUP); the window is the one
    // to close once it exists.
    bool quitAsked = false;
    QPointer<MainWindow> quitWindow;
    QApplication app(argc, argv);
    // Before anything can open a box: a box would wait for an answer that
    // nobody gives when the system asks the player to end.
    installQuitSignals(&app, [&quitAsked, &quitWindow] {
        quitAsked = true;
        Feedback::stopAsking();
        if (quitWindow) {
            quitWindow->quitOnRequest();
        } else {
            Logger::errorf("Close : asked to end during start-up.");
            QCoreApplication::exit(0);
        }
    });
    installUiFontSubstitutes();
    selectResolutionResources();
    app.setWindowIcon(QIcon(":/images/app_icon.ico"));

    const QString folder = kvplatform::userConfigDir();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        // mkdir's own errno: Qt keeps none.
        const bool noRoom = kvfiles::outOfSpace(errno);
        return startupFailure(Unmade::Folder, noRoom);
    }
    const QString logDir = kvplatform::userConfigPath(kvplatform::UserFolder::Logs);
    if (!QDir(logDir).exists()) QDir().mkdir(logDir);

    const QString logPath =
        logDir + "/log_" + QDateTime::currentDateTime().toString("yyyy_MM_dd_hh_mm_ss") + ".txt";
    Logger::initialise(logPath.toLocal8Bit().toStdString());
    LogLevel level = LOG_LEVEL_ERROR;
    Logger::setLevel(level);
    Logger::errorf(primaryScreenIsFourK() ? "This screen is 4K display" : "This screen is not 4K display");

    QDir().mkdir(kvplatform::userConfigPath(kvplatform::UserFolder::Dump));

    const QString iniPath = kvsettings::programSettingsPath();
    bool iniNoRoom = false;
    if (!QFile::exists(iniPath)) {
        QFile ini(iniPath);
        if (ini.open(QIODevice::WriteOnly)) {
            ini.close();
        } else {
            Logger::errorf("Startup : cannot create %s", kvfiles::describeFailure(ini).toLocal8Bit().constData());
            iniNoRoom = kvfiles::outOfSpace(ini);
        }
    }
    if (!QFile::exists(iniPath)) return startupFailure(Unmade::SettingsFile, iniNoRoom);

    QString locale = kvsettings::locale();
    if (locale.isEmpty()) {
        locale = QLocale::system().name();
        kvsettings::setLocale(locale);
    }
    installTranslations(locale);
    app.setProperty("locale", locale);
    setCrashLocale(locale.toLocal8Bit().constData());

    registerOpenWithEntry();

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = startupWindowSize(screen ? screen->availableGeometry().height() : 0);
    MainWindow window(nullptr, locale, iniPath, size);
    // A quit asked while the window was being built: nothing is loaded yet,
    // so nothing needs saving.
    if (quitAsked) return 0;
    // From here a quit closes the window as closing it by hand does.
    quitWindow = &window;
    window.initPlayList();
    // The quit may have come while a notice about the list was up.
    if (quitAsked) return 0;
    window.show();
    waitUntilPlaced(&window);
    if (quitAsked) return 0;

    Logger::errorf("argv[0] %s", argv[0]);
    Logger::errorf("argv[1] %s", argc > 1 ? argv[1] : "(null)");
    int flag = 0;
    if (argc > 2) {
        flag = QString::fromLocal8Bit(argv[2]).toInt();
        Logger::errorf("argv[2] %s", argv[2]);
    }
    const QString first = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!first.isEmpty()) {
        Logger::errorf("111111111.");
        window.openFromCommandLine(first, flag);
    }

    window.setWindowState(Qt::WindowFullScreen);
    window.setWindowState(Qt::WindowNoState);
    window.requestVersionFile();
    // The quit may have come in a box's own loop: the event loop would not
    // see it.
    if (quitAsked) return 0;
    return app.exec();
}
