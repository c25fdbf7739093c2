// SIGTERM, SIGINT and SIGHUP end the player as closing its window does: the
// program runs in a child process on a photo given on its command line; once
// its window is up and the photo prepared, the child is sent the signal. It
// must exit (not be killed) with status 0 and leave the play list it had,
// photo included, in the list file.
#include "app/Startup.h"
#include "ui/mainwindow/MainWindow.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <string>

namespace {

std::string g_readyFile;  // the child writes it once its window is playing

// Runs in the child's QApplication, in its event loop proper.
void probe() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer] {
        if (QThread::currentThread()->loopLevel() < 1) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(w);
            if (!window || !window->isVisible() || !window->isDropReady()) continue;
            timer->stop();
            kvtest::writeFile(g_readyFile, "ready");
            return;
        }
    });
    timer->start(20);
}

TEST(QuitSignals, EachEndsWithStatusZeroAndTheSavedPlayList) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        kvtest::TempDir home, out;
        const std::string photo = out.file("photo.jpg");
        ASSERT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0xC85A1E:s=256x128 "
                              "-frames:v 1 " + kvtest::shellQuote(photo)),
                  0);
        g_readyFile = out.file("ready");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", home.path().c_str(), 1);
            ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
            ::setenv("KAVOPLAY_APP_DIR", out.path().c_str(), 1);
            ::setenv("LC_ALL", "C", 1);
            ::setenv("KV_AUDIO_DEVICE", "null", 1);
            qAddPreRoutine(probe);
            static char program[] = "KavoPlay";
            char* argv[] = {program, const_cast<char*>(photo.c_str()), nullptr};
            ::_exit(kavoPlayMain(2, argv));
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        pid_t ended = 0;
        // The child's start-up (a sanitized Qt program setting up GL on a
        // busy machine) takes what it takes: the wait is for the photo on
        // screen or the child's end, with a safety net longer than the usual.
        const bool ready = kvtest::waitFor(
            [&] {
                if (!kvtest::readFile(g_readyFile).empty()) return true;
                ended = ::waitpid(pid, &status, WNOHANG);
                return ended == pid;
            },
            5 * kvtest::kWaitDeadline) && ended != pid;
        ASSERT_NE(ended, pid) << "the child ended before its window played the photo, status " << status;
        ::kill(pid, sig);
        EXPECT_TRUE(kvtest::waitFor([&] { return (ended = ::waitpid(pid, &status, WNOHANG)) == pid; }));
        if (ended != pid) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ready) << "the child's window never played the photo";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Start-up wrote an empty list; the photo's row is there only when
        // the quit saved it.
        const std::string list = kvtest::readFile(home.path() + "/AppData/Local/KavoPlay/KavoPlay.plist");
        EXPECT_NE(list.find("<path>" + photo + "</path>"), std::string::npos) << list;
    }
}

}  // namespace
