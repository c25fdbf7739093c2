// The QApplication of the window tests.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qevent.h>

namespace kvtest {

// The tests' X servers run no window manager. When one of a test's windows
// hides, input focus goes to no window; 400 ms later the toolkit counts the
// application inactive and closes every open pop-up, on a busy machine one
// the test has just opened and not yet seen on screen. On a desktop the
// window manager hands focus to the application's next window instead, so
// here the application never turns inactive.
class TestApplication : public QApplication {
public:
    TestApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::ApplicationDeactivate) return true;
        if (event->type() == QEvent::ApplicationStateChange &&
            static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
            return true;
        return QApplication::notify(receiver, event);
    }
};

}  // namespace kvtest
