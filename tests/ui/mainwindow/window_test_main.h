// The start of the whole-window test programs: a scratch HOME for the run,
// the null audio device, the program's GL surface format and resources.
#pragma once

#include "KvResources.h"
#include "Startup.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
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
    QApplication app(argc, argv);
    kvInitResources();
    if (ready) ready(scratch->path());
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    delete scratch;
    return rc;
}
