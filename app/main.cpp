// Program entry: the crash helper when re-executed by the crash handler,
// otherwise the player.
#include "app/CrashHandler.h"
#include "app/Startup.h"

int main(int argc, char** argv) {
    if (isCrashHelperInvocation(argc, argv)) return crashHelperMain(argc, argv);
    return kavoPlayMain(argc, argv);
}
