// SIGTERM, SIGINT and SIGHUP end the player as closing its window does. The
// handler only writes a byte into a pipe (async-signal-safe); a socket
// notifier in the Qt event loop reads it and runs the quit on the GUI thread.
#pragma once

#include <functional>

class QObject;

// Installs the handlers; `quit` then runs on the thread of the event loop,
// once for every burst of signals. `owner` owns the notifier (the
// application). False when the pipe or a handler cannot be set up.
bool installQuitSignals(QObject* owner, std::function<void()> quit);
