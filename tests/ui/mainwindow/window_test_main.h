// main() of the whole-window tests: HOME in a temporary folder for the whole
// run, silent audio, the program's GL format, fonts and resources.
#pragma once

#include "KvResources.h"
#include "MainWindow.h"
#include "Startup.h"
#include "UiFonts.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

inline int runWindowTests(int argc, char** argv, std::string* homeOut) {
    kvtest::TempDir home;
    *homeOut = home.path() + "/home";
    ::setenv("HOME", homeOut->c_str(), 1);
    ::setenv("KV_AUDIO_DEVICE", "null", 1);
    applyDefaultSurfaceFormat();
    // Mesa's driver is unloaded at exit; kept mapped, the leak checker can
    // still name it and apply the suppressions for its process-wide state.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    QApplication app(argc, argv);
    installUiFontSubstitutes();
    kvInitResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A new window over an empty home folder, with a still view (no automatic
// rotation or projection cycle) and software decoding; not yet shown.
inline std::unique_ptr<MainWindow> makeStillWindow(const std::string& home) {
    QDir(QString::fromStdString(home)).removeRecursively();
    QDir().mkpath(QString::fromStdString(home + "/AppData/Local/KavoPlay"));
    auto window = std::make_unique<MainWindow>(
        nullptr, "en_US", QString::fromStdString(home + "/AppData/Local/KavoPlay/KavoPlay.ini"), QSize(960, 640));
    window->rotateLeft = window->rotateRight = window->cycleProjection = false;
    window->decode_str_ = "soft";
    window->initPlayList();
    return window;
}
