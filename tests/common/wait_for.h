// Waiting on a condition instead of sleeping for a guessed time. A test asks
// for what it needs (a file written, a server listening, a window shown) and
// goes on the moment it holds; the deadline only ends a wait that would never
// end, so it is long enough for a loaded 2-core machine and never a timer.
#pragma once

#include <chrono>
#include <thread>

#if defined(QT_CORE_LIB)
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#endif
#if defined(QT_GUI_LIB)
#include <QWindow>
#endif
#if defined(QT_WIDGETS_LIB)
#include <QWidget>
#endif

namespace kvtest {

// The usual deadline: a step that takes a second on an idle machine can take
// ten times that on a busy one.
constexpr std::chrono::milliseconds kWaitDeadline{60000};

// How often a condition is looked at again: short enough to add no time a
// test would notice, long enough to leave the machine to the work waited on.
constexpr std::chrono::milliseconds kWaitStep{10};

// Looks at `done` until it answers true or `deadline` has passed; answers
// done(). For conditions that other threads or processes make true.
template <class Done>
bool waitFor(Done done, std::chrono::milliseconds deadline = kWaitDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(kWaitStep);  // real time: on purpose, the pause between two looks, not a wait itself
    }
    return true;
}

#if defined(QT_CORE_LIB)
// The same, running this thread's event loop meanwhile, for conditions that
// queued signals, timers or window-system events make true.
template <class Done>
bool waitForEvents(Done done, std::chrono::milliseconds deadline = kWaitDeadline) {
    QDeadlineTimer end(deadline.count());
    while (!done()) {
        if (end.hasExpired()) {
            // The deadline may have passed while this thread was busy in one
            // event (a slow draw, a slot that blocked): what that left posted
            // is handled before the answer, or a condition it makes true is
            // missed though it came in time.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(kWaitStep.count()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!done()) QThread::msleep(5);  // real time: on purpose, the pause between two looks, not a wait itself
    }
    return true;
}
#endif

#if defined(QT_GUI_LIB)
// A shown window the window system has put on screen, as it must be before
// a test grabs, clicks or types into it.
inline bool waitForExposed(QWindow* window, std::chrono::milliseconds deadline = kWaitDeadline) {
    QPointer<QWindow> w(window);
    return waitForEvents([&w] { return w && w->isExposed(); }, deadline);
}
#endif

#if defined(QT_WIDGETS_LIB)
// The same for the top-level window a widget is in.
inline bool waitForExposed(QWidget* widget, std::chrono::milliseconds deadline = kWaitDeadline) {
    QPointer<QWidget> w(widget);
    return waitForEvents(
        [&w] {
            const QWindow* handle = w ? w->window()->windowHandle() : nullptr;
            return handle && handle->isExposed();
        },
        deadline);
}
#endif

}  // namespace kvtest
