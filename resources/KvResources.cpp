#include "resources/KvResources.h"

#include <QtCore/qglobal.h>

// The resource macros must be used outside any namespace.
static void registerNormal() { Q_INIT_RESOURCE(kavoplay); }
static void unregisterNormal() { Q_CLEANUP_RESOURCE(kavoplay); }
static void registerFourK() { Q_INIT_RESOURCE(kavoplay_4k); }
static void unregisterFourK() { Q_CLEANUP_RESOURCE(kavoplay_4k); }

void kvInitResources() {
    // Registering twice is harmless, but once is enough.
    static const bool done = (registerNormal(), registerFourK(), true);
    (void)done;
}

void kvSelectResourceBundle(bool fourK) {
    kvInitResources();
    if (fourK) {
        unregisterNormal();
        registerFourK();
    } else {
        unregisterFourK();
        registerNormal();
    }
}

bool kvIsFourKScreen(double width, double devicePixelRatio) { return width * devicePixelRatio >= 3840.0; }
