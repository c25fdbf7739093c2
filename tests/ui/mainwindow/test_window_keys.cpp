// The window's keys as a user presses them: real key presses through the X
// server (xdotool) to whatever has the keyboard focus, under a window manager
// (openbox in this test's own display), so focus and activation are real.
#include "ui/mainwindow/BottomBar.h"
#include "ui/dialogs/ExportDialog.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "ui/mainwindow/TitleBar.h"
#include "panoplayer/VideoPlugin.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/ui/mainwindow/main_window_access.h"
#include "tests/ui/mainwindow/progress_log.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <QApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

using Access = MainWindowTestAccess;

std::string g_home;

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A key press as the keyboard makes it, e.g. "ctrl+o", "space", "Right".
bool pressKey(const QString& key) { return xdotool({"key", "--clearmodifiers", key}); }

// The widget with the keyboard focus, for messages.
QString focusName() {
    QWidget* w = QApplication::focusWidget();
    return w ? QString(w->metaObject()->className()) + "/" + w->objectName() : QString("nothing");
}

// Closes every modal dialog of type T as soon as it shows, counting the showings.
template <typename T>
class ModalCounter {
public:
    explicit ModalCounter(std::function<void(T*)> answer = [](T* d) { d->reject(); }) : answer(std::move(answer)) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            ++shown;
            this->answer(d);
        });
        timer.start(20);
    }
    int count() const { return shown; }

private:
    std::function<void(T*)> answer;
    QTimer timer;
    int shown = 0;
};

class WindowKeys : public ::testing::Test {
public:
    static void SetUpTestSuite() { Openbox::start(); }
    static void TearDownTestSuite() { Openbox::stop(); }
    void SetUp() override {
        if (!Openbox::running()) KV_SKIP_MISSING("openbox is not installed or did not start");
        window = makeStillWindow(g_home);
        window->move(60, 40);
        window->show();
        ASSERT_TRUE(kvtest::waitForExposed(window.get()));
        activate();
    }
    void TearDown() override { closeWindow(window); }

    // The window active as after a user's click on it; where the focus sits
    // inside it is the window's own affair.
    void activate() {
        window->activateWindow();
        window->raise();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }))
            << "the window did not become active";
    }
    bool playing() const {
        auto* plugin = Access::videoPlugin(*window);
        return plugin && plugin->isPlaying();
    }
    bool waitPlaying() {
        return waitUntil([&] { return playing() && window->mediaDurationMs() > 0; });
    }

    // Presses `key` once and counts the dialogs of type T it brings up (each
    // closed as it shows); a second one would follow the first at once.
    template <typename T>
    int dialogsFor(const QString& key) {
        ModalCounter<T> dialogs;
        if (!pressKey(key)) return -1;
        if (!waitUntil([&] { return dialogs.count() >= 1; })) return 0;
        waitUntil([&] { return dialogs.count() >= 2; }, 3000);  // negative check: no second dialog follows
        return dialogs.count();
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowKeys, OneKeyPressOpensOneDialog) {
    // With a clip playing (so that Export is enabled), from wherever the focus
    // is and from a title-bar button (where a Tab press puts it).
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    EXPECT_EQ(dialogsFor<QFileDialog>("ctrl+o"), 1) << "on the window as it came up, focus in "
                                                   << qPrintable(focusName());
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitPlaying());
    // Export becomes available once the medium's size is known.
    ASSERT_TRUE(waitUntil([&] { return Access::titleBar(*window)->isExportEnabled(); }));
    QWidget* places[] = {nullptr, Access::fileMenuButton(*window)};
    for (QWidget* place : places) {
        activate();
        if (place) {
            place->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == place; }));
        }
        SCOPED_TRACE("focus in " + focusName().toStdString());
        EXPECT_EQ(dialogsFor<QFileDialog>("ctrl+o"), 1) << "Ctrl+O";
        if (place) {
            place->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == place; }));
        }
        EXPECT_EQ(dialogsFor<ExportDialog>("ctrl+e"), 1) << "Ctrl+E";
    }
}

// A medium opened in each way a user opens one.
struct Opening {
    const char* name;
    std::function<void(WindowKeys*, MainWindow*, const QString&)> open;
};

TEST_F(WindowKeys, SpaceAndArrowsWorkAfterEveryWayOfOpeningWithoutAClick) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_long.mp4");  // 30 s
    const QString path = QString::fromStdString(clip);
    const Opening openings[] = {
        {"command line", [](WindowKeys*, MainWindow* w, const QString& p) { w->openFromCommandLine(p, 0); }},
        {"file dialog",
         [](WindowKeys*, MainWindow* w, const QString& p) {
             ModalCounter<QFileDialog> chooser([p](QFileDialog* d) {
                 d->selectFile(p);
                 QMetaObject::invokeMethod(d, "accept");
             });
             QMetaObject::invokeMethod(w, "OnOpenFileActTrigged", Qt::QueuedConnection);
             EXPECT_TRUE(waitUntil([&] { return chooser.count() >= 1; })) << "no file dialog";
         }},
        {"play list",
         [](WindowKeys* t, MainWindow*, const QString& p) {
             // Listed by an earlier run, then double-clicked in a new window as a user does.
             t->window->openFromCommandLine(p, 0);
             ASSERT_TRUE(t->waitPlaying());
             closeWindow(t->window);
             t->window = showStillWindow(g_home, false);
             ASSERT_NE(t->window, nullptr);
             MainWindow* w = t->window.get();
             t->activate();
             QTableWidget* table = Access::playList(*w)->getTable();
             ASSERT_GT(table->rowCount(), 0);
             QMetaObject::invokeMethod(w, "OnPlayListBtnClicked");
             ASSERT_TRUE(waitUntil(
                 [&] { return Access::playList(*w)->isVisible() && !Access::playListTimer(*w)->isActive(); }));
             const QPoint at = table->viewport()->mapToGlobal(table->visualItemRect(table->item(0, 0)).center());
             QSignalSpy started(Access::playList(*w), &Play_List::StartPlay);
             ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
             ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
             EXPECT_TRUE(waitUntil([&] { return !started.isEmpty(); })) << "the row was not double-clicked";
         }},
        {"drop",
         [](WindowKeys*, MainWindow* w, const QString& p) {
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(p)});
             // As the window system does: the drop goes to the widget that took the drag enter.
             QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(Access::landingPage(*w), &enter);
             QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(Access::landingPage(*w), &drop);
         }},
    };
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        closeWindow(window);
        SetUp();
        o.open(this, window.get(), path);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitPlaying());
        activate();
        const QString focus = focusName();
        SCOPED_TRACE("focus in " + focus.toStdString());
        // Space pauses and resumes. The arrows are pressed on the paused
        // clip: however slowly the machine runs, the clip cannot reach its
        // end between a key and the report that shows the seek.
        ASSERT_TRUE(pressKey("space"));
        EXPECT_TRUE(waitUntil([&] { return !playing(); })) << "Space did not pause";
        ASSERT_TRUE(pressKey("space"));
        EXPECT_TRUE(waitUntil([&] { return playing(); })) << "Space did not resume";
        ASSERT_TRUE(pressKey("space"));
        ASSERT_TRUE(waitUntil([&] { return !playing(); })) << "Space did not pause again";
        // Reports come every few pictures while the clip plays.
        ProgressLog log(*window);
        using Clock = std::chrono::steady_clock;
        // `key` on the paused clip seeks by `step` from the time the bar
        // shows; once Space resumes, a report at the target comes, no further
        // on than what played since the resume. Reports of before the pause
        // that come late are never near the target. Pauses again after.
        const auto seek = [&](const char* key, qint64 step) {
            const qint64 from = Access::progressSlider(*window)->position;
            const qint64 target = from + step;
            const size_t first = log.entries.size();
            ASSERT_TRUE(pressKey(key));
            const Clock::time_point resumed = Clock::now();
            ASSERT_TRUE(pressKey("space"));
            EXPECT_TRUE(waitUntil([&] { return playing(); })) << "Space did not resume after " << key;
            size_t looked = first;
            long landed = -1;
            waitUntil([&] {
                for (; looked < log.entries.size() && landed < 0; ++looked) {
                    const ProgressLog::Entry& e = log.entries[looked];
                    const qint64 since = std::chrono::duration_cast<std::chrono::milliseconds>(e.when - resumed).count();
                    if (e.reported >= target - 1000 && e.reported <= target + since + 500) landed = long(looked);
                }
                return landed >= 0;
            });
            EXPECT_GE(landed, 0) << key << " did not seek from " << from << " to " << target << "; reports since:"
                                 << [&] {
                                        std::string r;
                                        for (size_t i = first; i < log.entries.size(); ++i)
                                            r += " " + std::to_string(log.entries[i].reported);
                                        return r;
                                    }();
            ASSERT_TRUE(pressKey("space"));
            ASSERT_TRUE(waitUntil([&] { return !playing(); })) << "Space did not pause after " << key;
        };
        // Both ways, in the order that keeps the targets inside the clip.
        if (Access::progressSlider(*window)->position < window->mediaDurationMs() / 2) {
            seek("Right", 5000);
            if (!HasFatalFailure()) seek("Left", -5000);
        } else {
            seek("Left", -5000);
            if (!HasFatalFailure()) seek("Right", 5000);
        }
        if (HasFatalFailure()) return;
        // Up and Down change the volume.
        const double volume = Access::volume(*window);
        ASSERT_TRUE(pressKey("Down"));
        EXPECT_TRUE(waitUntil([&] { return Access::volume(*window) < volume; })) << "Down did not lower the volume";
    }
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
