// The start of the whole-window test programs: a scratch HOME for the run,
// the null audio device, the program's GL surface format, fonts and resources.
#pragma once

#include "resources/KvResources.h"
#include "tests/common/test_application.h"
#include "ui/mainwindow/MainWindow.h"
#include "app/Startup.h"
#include "ui/mainwindow/UiFonts.h"
#include "tests/ui/mainwindow/main_window_access.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// Sets *home to "<scratch>/home" (HOME for the run); `ready` runs once the
// application exists, before the tests.
inline int runWindowTests(int argc, char** argv, std::string* home,
                          const std::function<void(const std::string& scratch)>& ready = {}) {
    kvtest::TempDir* scratch = new kvtest::TempDir;  // lives for the whole run
    *home = scratch->path() + "/home";
    ::setenv("HOME", home->c_str(), 1);
    ::setenv("KV_AUDIO_DEVICE", "null", 1);
    applyDefaultSurfaceFormat();
    // Mesa's driver is unloaded at exit; kept mapped, the leak checker can
    // still name it and apply the suppressions for its process-wide state.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    kvtest::TestApplication app(argc, argv);
    installUiFontSubstitutes();
    kvInitResources();
    if (ready) ready(scratch->path());
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    delete scratch;
    return rc;
}

// A new window over an empty home folder (or the one left by an earlier
// window when `fresh` is false), with a still view (no automatic rotation or
// projection cycle) and software decoding; not yet shown.
inline std::unique_ptr<MainWindow> makeStillWindow(const std::string& home, bool fresh = true) {
    if (fresh) QDir(QString::fromStdString(home)).removeRecursively();
    QDir().mkpath(QString::fromStdString(home + "/AppData/Local/KavoPlay"));
    auto window = std::make_unique<MainWindow>(
        nullptr, "en_US", QString::fromStdString(home + "/AppData/Local/KavoPlay/KavoPlay.ini"), QSize(960, 640));
    window->setRotationFlags(false, false);
    window->setCycleProjectionFlag(false);
    MainWindowTestAccess::setDecoder(*window, "soft");
    window->initPlayList();
    return window;
}

// makeStillWindow, shown and exposed; null (with a test failure) when it does not come up.
inline std::unique_ptr<MainWindow> showStillWindow(const std::string& home, bool fresh = true) {
    std::unique_ptr<MainWindow> window = makeStillWindow(home, fresh);
    window->show();
    if (kvtest::waitForExposed(window.get())) return window;
    ADD_FAILURE() << "the window was not exposed";
    return nullptr;
}

// Closes the window (which saves the play list, as quitting does) and destroys it.
inline void closeWindow(std::unique_ptr<MainWindow>& window) {
    if (window) window->close();
    window.reset();
}

// Runs the event loop until `done` answers true or `ms` have passed; answers done().
template <class F>
bool waitUntil(F done, int ms = int(kvtest::kWaitDeadline.count())) {
    return kvtest::waitForEvents(done, std::chrono::milliseconds(ms));
}

// Counts the loaded reports of media that the window has handled: connected
// after the window's own queued slot, so a report counts once that slot has
// run (a spy on the signal counts it before the window has seen it).
class LoadedWatch {
public:
    explicit LoadedWatch(MainWindow& window)
        : connection(QObject::connect(
              &window, &MainWindow::setFileMsgActionSig, &window, [this] { ++handled; }, Qt::QueuedConnection)) {}
    ~LoadedWatch() { QObject::disconnect(connection); }
    LoadedWatch(const LoadedWatch&) = delete;
    LoadedWatch& operator=(const LoadedWatch&) = delete;

    bool seen() const { return handled > 0; }

private:
    QMetaObject::Connection connection;
    int handled = 0;
};

// One openbox in the test program's display, for suites whose windows need
// real maximise, full screen and focus: start it in SetUpTestSuite, before
// their windows exist, and skip the tests when it did not come up.
class Openbox {
public:
    static void start() {
        process = new QProcess;
        process->start("openbox", {"--sm-disable"});
        if (!process->waitForStarted(5000)) return;  // not installed: the tests skip
        up = waitUntil(
            [] {
                QProcess xprop;
                xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
                xprop.waitForFinished(5000);
                return xprop.readAllStandardOutput().contains("window id");
            });
        if (!up) ADD_FAILURE() << "openbox started but never announced itself";
    }
    static void stop() {
        process->terminate();
        process->waitForFinished(5000);
        delete process;
        process = nullptr;
    }
    static bool running() { return up; }

private:
    static inline QProcess* process = nullptr;
    static inline bool up = false;
};

// One window under openbox, as start-up shows it: placed by the window
// manager before a medium opens. `home` is the suite's home folder, set by
// runWindowTests before any test is made.
class PlacedWindowTest : public ::testing::Test {
protected:
    explicit PlacedWindowTest(const std::string& home) : home_(home) {}
    static void SetUpTestSuite() { Openbox::start(); }
    static void TearDownTestSuite() { Openbox::stop(); }
    void SetUp() override {
        if (!Openbox::running()) KV_SKIP_MISSING("openbox is not installed or did not start");
        window = makeStillWindow(home_);
        window->show();
        waitUntilPlaced(window.get());
        ASSERT_TRUE(kvtest::waitForExposed(window.get()));
    }
    void TearDown() override { closeWindow(window); }

    std::unique_ptr<MainWindow> window;

private:
    const std::string& home_;
};
