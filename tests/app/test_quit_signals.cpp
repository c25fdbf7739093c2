// SIGTERM, SIGINT and SIGHUP end the player as closing its window does: the
// program runs in a child process on a photo given on its command line; once
// its window is up and the photo prepared, the child is sent the signal. It
// must exit (not be killed) with status 0 and leave the play list it had,
// photo included, in the list file. When the list cannot be saved (a list
// file nobody may replace, a full disk), the quit still ends the program at
// once: the failure goes to the log, and no box waits for an answer.
#include "app/Startup.h"
#include "ui/common/Feedback.h"
#include "ui/mainwindow/MainWindow.h"
#include "tests/common/private_mounts.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <string>

namespace {

std::string g_readyFile;  // the child writes it once its window is playing

std::string makePhoto(const kvtest::TempDir& dir) {
    const std::string photo = dir.file("photo.jpg");
    const int rc = kvtest::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0xC85A1E:s=256x128 "
                               "-frames:v 1 " + kvtest::shellQuote(photo));
    return rc == 0 ? photo : std::string();
}

// The environment of a child that runs the program as a user's start would.
void setChildEnvironment(const std::string& home, const std::string& appDir) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("KAVOPLAY_APP_DIR", appDir.c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    ::setenv("KV_AUDIO_DEVICE", "null", 1);
}

// Waits for the child to end; a child still alive at the deadline is killed.
// Answers its wait status, or -1 when it had to be killed.
int waitForEnd(pid_t pid) {
    int status = 0;
    if (kvtest::waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) return status;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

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
        const std::string photo = makePhoto(out);
        ASSERT_FALSE(photo.empty());
        g_readyFile = out.file("ready");
        const pid_t pid = ::fork();
        if (pid == 0) {
            setChildEnvironment(home.path(), out.path());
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
        status = waitForEnd(pid);
        EXPECT_NE(status, -1) << "still running after the signal";
        ASSERT_TRUE(ready) << "the child's window never played the photo";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Start-up wrote an empty list; the photo's row is there only when
        // the quit saved it.
        const std::string list = kvtest::readFile(home.path() + "/AppData/Local/KavoPlay/KavoPlay.plist");
        EXPECT_NE(list.find("<path>" + photo + "</path>"), std::string::npos) << list;
    }
}

// What keeps the list from being saved, and when the signal comes.
enum class Trouble { UnreplaceableList, FullDisk };
enum class Moment { StartupNotice, Playing };

struct TroubleChild {
    Trouble trouble;
    Moment moment;
    std::string folder;  // the per-user folder
    std::string list;    // its play list file
};
TroubleChild g_child;

// Runs in the child's QApplication: reports the start-up notice, or the
// window playing the photo (filling the disk first for a full disk then).
// Answers no box: a box waited on keeps the child alive.
void troubleProbe() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer] {
        if (g_child.moment == Moment::StartupNotice) {
            auto* box = qobject_cast<Feedback*>(QApplication::activePopupWidget());
            if (!box || !box->isVisible()) return;
            timer->stop();
            kvtest::writeFile(g_readyFile, "notice\n" + box->text().toStdString());
            return;
        }
        if (QThread::currentThread()->loopLevel() < 1) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(w);
            if (!window || !window->isVisible() || !window->isDropReady()) continue;
            timer->stop();
            if (g_child.trouble == Trouble::FullDisk && !kvtest::fillDisk(g_child.folder)) {
                kvtest::writeFile(g_readyFile, "disk not filled");
                return;
            }
            kvtest::writeFile(g_readyFile, "playing");
            return;
        }
    });
    timer->start(20);
}

constexpr int kCannotMount = 77;

// In the child, before the program starts: the list file or the disk.
bool prepareTrouble(const TroubleChild& c, const std::string& otherPhoto) {
    if (!kvtest::ownMountNamespace()) return false;
    if (c.trouble == Trouble::FullDisk) {
        // Room for start-up's own files; filled before the notice, or once playing.
        if (!kvtest::mountSmallDisk(c.folder, 1 << 20)) return false;
        return c.moment == Moment::Playing || kvtest::fillDisk(c.folder);
    }
    // A list that does not load is replaced at start-up, and the replacing
    // fails with a notice; a list that loads is only written at the quit.
    const std::string list = c.moment == Moment::StartupNotice
                                 ? std::string("not a play list\n")
                                 : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist>\n"
                                   "    <item type=\"image\">\n        <name>other.jpg</name>\n"
                                   "        <path>" + otherPhoto + "</path>\n        <extip>jpg</extip>\n"
                                   "        <model>-1</model>\n    </item>\n</plist>\n";
    return kvtest::writeFile(c.list, list) && kvtest::makeUnreplaceable(c.list);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(QuitSignals, AListThatCannotBeSavedNeverHoldsTheQuit) {
    const std::string access = "Please check that you have the required access rights.";
    const std::string space = "There is not enough space on the disk.";
    const struct Case {
        const char* name;
        Trouble trouble;
        Moment moment;
        std::string notice;  // the start-up notice, when one comes
        std::string unsaved;  // the quit's save failure, as logged
    } cases[] = {
        {"unreplaceable list, at start-up", Trouble::UnreplaceableList, Moment::StartupNotice,
         "Failed to create play list file. " + access, "Failed to open play list file. " + access},
        {"unreplaceable list, playing", Trouble::UnreplaceableList, Moment::Playing, "",
         "Failed to open play list file. " + access},
        {"full disk, at start-up", Trouble::FullDisk, Moment::StartupNotice,
         "Failed to create play list file. " + space, "Failed to write play list file. " + space},
        {"full disk, playing", Trouble::FullDisk, Moment::Playing, "", "Failed to write play list file. " + space},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir home, out;
        const std::string photo = makePhoto(out);
        ASSERT_FALSE(photo.empty());
        g_readyFile = out.file("ready");
        g_child = {c.trouble, c.moment, home.path() + "/AppData/Local/KavoPlay", ""};
        g_child.list = g_child.folder + "/KavoPlay.plist";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(g_child.folder)));
        const std::string list = out.file("list-before");
        const std::string output = out.file("output");  // the log's lines come to standard output too
        const std::string left = out.file("left");      // the folder's files once the program has ended
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (!prepareTrouble(g_child, out.file("other.jpg"))) ::_exit(kCannotMount);
            kvtest::writeFile(list, kvtest::readFile(g_child.list));
            setChildEnvironment(home.path(), out.path());
            qAddPreRoutine(troubleProbe);
            static char program[] = "KavoPlay";
            char* argv[] = {program, const_cast<char*>(photo.c_str()), nullptr};
            const int rc = kavoPlayMain(2, argv);
            std::string names;
            for (const QString& name : QDir(QString::fromStdString(g_child.folder)).entryList(QDir::Files))
                names += name.toStdString() + "\n";
            kvtest::writeFile(left, names);
            ::_exit(rc);
        }
        ASSERT_GT(pid, 0);
        int early = 0;
        bool endedEarly = false;
        const bool ready = kvtest::waitFor([&] {
            endedEarly = ::waitpid(pid, &early, WNOHANG) == pid;
            return endedEarly || !kvtest::readFile(g_readyFile).empty();
        });
        if (endedEarly && WIFEXITED(early) && WEXITSTATUS(early) == kCannotMount)
            KV_SKIP_UNAVAILABLE("no right to mount here");
        ASSERT_FALSE(endedEarly) << "the child ended before the signal\n" << kvtest::readFile(output);
        const std::string seen = kvtest::readFile(g_readyFile);
        ::kill(pid, SIGTERM);
        // A box waited on would keep the child alive past the wait's deadline.
        const int status = waitForEnd(pid);
        const std::string log = kvtest::readFile(output);
        ASSERT_TRUE(ready) << "neither the notice nor the photo came\n" << log;
        ASSERT_EQ(seen, c.moment == Moment::Playing ? "playing" : "notice\n" + c.notice) << log;
        ASSERT_NE(status, -1) << "still running after SIGTERM\n" << log;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << log;

        // The failure is in the log, and the box that would have said it was never shown.
        EXPECT_TRUE(contains(log, "Play_List : cannot save the list " + g_child.list + ": ")) << log;
        EXPECT_TRUE(contains(log, "Box : not shown, the program is ending: " + c.unsaved)) << log;
        if (c.moment == Moment::StartupNotice)
            EXPECT_TRUE(contains(log, "Box : closed unanswered, the program is ending: " + c.notice)) << log;
        // Nothing half-written stays beside the list; an unreplaceable list keeps its bytes.
        const std::string files = kvtest::readFile(left);
        EXPECT_TRUE(contains(files, "KavoPlay.ini\n")) << files;
        EXPECT_FALSE(contains(files, "KavoPlay.plist.")) << files;
        if (c.trouble == Trouble::UnreplaceableList)
            EXPECT_EQ(kvtest::readFile(g_child.list), kvtest::readFile(list));
    }
}

// A signal that comes while the application object is still being made (the
// program's first second) ends it as cleanly as a later one.
TEST(QuitSignals, OneDuringTheApplicationsMakingEndsWithStatusZero) {
    kvtest::TempDir home, out;
    const std::string output = out.file("output");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        setChildEnvironment(home.path(), out.path());
        // Pre-routines run inside the application object's constructor.
        qAddPreRoutine([] { ::raise(SIGTERM); });
        static char program[] = "KavoPlay";
        char* argv[] = {program, nullptr};
        ::_exit(kavoPlayMain(1, argv));
    }
    ASSERT_GT(pid, 0);
    const int status = waitForEnd(pid);
    const std::string log = kvtest::readFile(output);
    ASSERT_NE(status, -1) << "still running after SIGTERM\n" << log;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_TRUE(contains(log, "Close : asked to end")) << log;
}

}  // namespace
