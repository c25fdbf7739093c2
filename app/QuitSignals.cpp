/*
 * Carries a quit request out of signal context through a pipe kept in two globals.
 * catchQuitSignals creates the pipe and hooks the signals; installQuitSignals later watches the
 * read end from the event loop.
 */
#include "app/QuitSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_readEnd = -1;
int g_writeEnd = -1;  // the pipe's write end, set before the handlers

void onQuitSignal(int) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request: the byte may be dropped.
    (void)!::write(g_writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

bool catchQuitSignals() {
    if (g_writeEnd >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_readEnd = fds[0];
    g_writeEnd = fds[1];
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    bool ok = true;
    // sigaction stands before ok, so a failure does not keep the remaining signals from being
    // hooked.
    for (int sig : kQuitSignals) ok = ::sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

bool installQuitSignals(QObject* owner, std::function<void()> quit) {
    const bool caught = catchQuitSignals();
    if (g_readEnd < 0) return false;
    const int readEnd = g_readEnd;
    auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [readEnd, quit] {
        char buffer[64];
        // Empties the pipe so that leftover bytes do not trigger a second quit. The loop ends
        // because the pipe is non-blocking.
        while (::read(readEnd, buffer, sizeof buffer) > 0) {
        }
        quit();
    });
    return caught;
}
