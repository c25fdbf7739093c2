// SIGTERM, SIGINT and SIGHUP end the player as closing its window does. The
// handler only writes a byte into a pipe (async-signal-safe); a socket
// notifier in the Qt event loop reads it and runs the quit on the GUI thread.
#pragma once

#include <functional>

class QObject;

// Catches the signals from now on, before any Qt object exists: a signal
// that comes before installQuitSignals waits in the pipe and is handled
// then. False when the pipe or a handler cannot be set up.
bool catchQuitSignals();

// Runs `quit` on the thread of the event loop, once for every burst of
// signals, those caught before included. `owner` owns the notifier (the
// application). Catches the signals first when catchQuitSignals has not.
bool installQuitSignals(QObject* owner, std::function<void()> quit);
