// main() of the whole-window tests: HOME in a temporary folder for the whole
// run, silent audio, the program's GL format, fonts and resources.
#pragma once

#include "KvResources.h"
#include "Startup.h"
#include "UiFonts.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <dlfcn.h>

#include <cstdlib>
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
