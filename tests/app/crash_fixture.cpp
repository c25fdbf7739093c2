// A program that crashes on purpose, with the player's crash handling and its
// crash-helper mode. argv[1]: "segv", "terminate" or "two" (two threads
// fault at once); argv[2]: the language code handed on.
#include "app/CrashHandler.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {
volatile int* volatile g_null = nullptr;
pthread_barrier_t g_barrier;

void* faultAfterBarrier(void*) {
    pthread_barrier_wait(&g_barrier);
    *g_null = 1;
    return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    if (isCrashHelperInvocation(argc, argv)) return crashHelperMain(argc, argv);
    installCrashHandler();
    setCrashLocale(argc > 2 ? argv[2] : "");
    const char* mode = argc > 1 ? argv[1] : "segv";
    if (std::strcmp(mode, "terminate") == 0) throw std::runtime_error("nobody catches this");
    if (std::strcmp(mode, "two") == 0) {
        pthread_barrier_init(&g_barrier, nullptr, 2);
        pthread_t t;
        pthread_create(&t, nullptr, faultAfterBarrier, nullptr);
        faultAfterBarrier(nullptr);
        pthread_join(t, nullptr);
    }
    *g_null = 1;
    return 0;
}
