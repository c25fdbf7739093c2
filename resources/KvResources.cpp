#include "KvResources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initKavoplayResources() { Q_INIT_RESOURCE(kavoplay); }

void kvInitResources() {
    // Registering twice is harmless, but once is enough.
    static const bool done = (initKavoplayResources(), true);
    (void)done;
}
