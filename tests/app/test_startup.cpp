// Program start-up run in a child process (it owns the whole QApplication):
// per-user folder, log, settings, language, the window's size, the failure box
// and the "Open with" helper. A Qt pre-routine installs a probe that reads the
// finished window (or answers the failure box) and quits.
#include "ui/common/Feedback.h"
#include "ui/mainwindow/MainWindow.h"
#include "app/Startup.h"
#include "ui/common/TypeBar.h"
#include "platform/kv_openwith.h"
#include "tests/common/private_mounts.h"
#include "tests/common/test_support.h"
#include "ui/common/KvSettings.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QWidget>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <thread>

namespace {

std::string g_resultFile;  // where the probe writes what it saw

void writeResult(const QString& text) {
    QFile f(QString::fromStdString(g_resultFile));
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
}

// Runs inside the child's QApplication: waits for the event loop proper (not
// the window constructor's processEvents), then reports and quits.
QStringList g_notices;  // pop-up notices seen (and closed) during start-up

void probe() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer] {
        if (auto* notice = qobject_cast<Feedback*>(QApplication::activePopupWidget())) {
            g_notices << notice->text() + " | " + notice->typeBar->title();
            notice->close();
            return;
        }
        if (auto* box = qobject_cast<Feedback*>(QApplication::activeModalWidget())) {
            timer->stop();
            writeResult("box\n" + box->text() + "\n" +
                        box->typeBar->title() + "\n" +
                        QString::number(box->width()) + "x" + QString::number(box->height()));
            box->done(0);
            return;
        }
        if (QThread::currentThread()->loopLevel() < 1) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(w);
            if (!window || !window->isVisible()) continue;
            timer->stop();
            const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
            writeResult(QString("window\n%1 %2\n%3 %4\n%5\n%6\n%7%8")
                            .arg(window->width()).arg(window->height())
                            .arg(window->minimumWidth()).arg(window->minimumHeight())
                            .arg(avail.height())
                            .arg(qApp->property("locale").toString())
                            .arg(QLocale().name())
                            .arg(g_notices.isEmpty() ? QString() : "\n" + g_notices.join("\n")));
            QCoreApplication::exit(0);
            return;
        }
    });
    timer->start(20);
}

struct Child {
    int exitCode = -1000;
    std::string result;
    bool prepared = true;  // false: `prepare` failed and the program did not run
};

// Starts the program in a child process with HOME and the other folders set;
// `prepare`, when given, runs in the child first (its mounts stay its own).
Child runStartup(const std::string& home, const std::vector<std::string>& args,
                 const std::string& appDir, const std::string& xdg, const char* lcAll = "C",
                 const std::function<bool()>& prepare = {}) {
    kvtest::TempDir out;
    g_resultFile = out.file("result.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (prepare && !prepare()) {
            std::ofstream(g_resultFile + ".unprepared") << "1";
            ::_exit(0);
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("KAVOPLAY_APP_DIR", appDir.c_str(), 1);
        ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        ::setenv("LC_ALL", lcAll, 1);
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
        qAddPreRoutine(probe);
        std::vector<char*> argv;
        static char program[] = "KavoPlay";
        argv.push_back(program);
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = kavoPlayMain(int(argv.size() - 1), argv.data());
        std::ofstream(g_resultFile + ".rc") << rc;
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Child c;
    c.prepared = kvtest::readFile(g_resultFile + ".unprepared").empty();
    c.result = kvtest::readFile(g_resultFile);
    const std::string rc = kvtest::readFile(g_resultFile + ".rc");
    if (!rc.empty()) c.exitCode = std::stoi(rc);
    return c;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(start, end - start);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!(end == text.size() && l.empty())) out.push_back(l);
        start = end + 1;
    }
    return out;
}

std::string onlyLogFile(const std::string& logDir) {
    const QStringList logs = QDir(QString::fromStdString(logDir)).entryList({"*"}, QDir::Files);
    if (logs.size() != 1) return {};
    return logDir + "/" + logs[0].toStdString();
}

// The message part of a log line "[time] LEVEL - message".
std::string message(const std::string& line) {
    const size_t dash = line.find("] ");
    return dash == std::string::npos ? line : line.substr(dash + 2);
}

TEST(StartupSize, FromAvailableHeight) {
    struct Case {
        int height;
        QSize size;
    } cases[] = {{1050, {1179, 787}}, {1040, {1170, 780}}, {1080, {1215, 810}}, {1, {0, 0}}, {0, {0, 0}}};
    for (const auto& c : cases) EXPECT_EQ(startupWindowSize(c.height), c.size) << c.height;
}

TEST(Startup, FirstStartMakesFolderLogAndSettingsAndSizesTheWindow) {
    kvtest::TempDir home, app, xdg;
    const Child c = runStartup(home.path(), {}, app.path(), xdg.path(), "de_DE.UTF-8");
    ASSERT_EQ(c.exitCode, 0);
    const auto r = lines(c.result);
    ASSERT_EQ(r.size(), 6u) << c.result;
    EXPECT_EQ(r[0], "window");
    int w, h, mw, mh, avail;
    ASSERT_EQ(std::sscanf(r[1].c_str(), "%d %d", &w, &h), 2);
    ASSERT_EQ(std::sscanf(r[2].c_str(), "%d %d", &mw, &mh), 2);
    avail = std::stoi(r[3]);
    EXPECT_EQ(h, avail * 3 / 4);
    EXPECT_EQ(w, avail * 3 / 4 / 2 * 3);
    EXPECT_EQ(mw, w);
    EXPECT_EQ(mh, h);
    // An unknown language is kept as the code but leaves the texts untranslated.
    EXPECT_EQ(r[4], "de_DE");

    const std::string folder = home.path() + "/AppData/Local/KavoPlay";
    const QString ini = QString::fromStdString(folder + "/KavoPlay.ini");
    EXPECT_TRUE(QDir(QString::fromStdString(folder + "/Logs")).exists());
    EXPECT_TRUE(QDir(QString::fromStdString(folder + "/Dump")).exists());
    EXPECT_FALSE(QDir(QString::fromStdString(folder + "/Screen")).exists());
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(kvsettings::kLocaleKey).toString(), "de_DE");

    const std::string log = onlyLogFile(folder + "/Logs");
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::regex_match(log.substr(log.rfind('/') + 1),
                                 std::regex(R"(log_\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d\.txt)")))
        << log;
    const auto ll = lines(kvtest::readFile(log));
    ASSERT_GE(ll.size(), 4u);
    EXPECT_TRUE(std::regex_match(ll[0], std::regex(R"(\[.+\] INFO  - LOG INITIALISED)"))) << ll[0];
    EXPECT_EQ(message(ll[1]), "ERROR - This screen is not 4K display");
    // The window logs what it reads while it is built; the arguments follow it.
    size_t argv0 = 0;
    while (argv0 < ll.size() && message(ll[argv0]) != "ERROR - argv[0] KavoPlay") ++argv0;
    ASSERT_LT(argv0 + 1, ll.size());
    EXPECT_EQ(message(ll[argv0 + 1]), "ERROR - argv[1] (null)");
    for (const auto& l : ll) {
        EXPECT_EQ(l.find("argv[2]"), std::string::npos) << l;
        EXPECT_EQ(l.find("111111111."), std::string::npos) << l;
    }
}

TEST(Startup, StoredLanguageIsUsedAndArgumentsAreLogged) {
    kvtest::TempDir home, app, xdg;
    const QString folder = QString::fromStdString(home.path()) + "/AppData/Local/KavoPlay";
    QDir().mkpath(folder);
    QSettings(folder + "/KavoPlay.ini", QSettings::IniFormat).setValue(kvsettings::kLocaleKey, "zh_CN");
    const std::string notes = home.file("notes.txt");
    ASSERT_TRUE(kvtest::writeFile(notes, "not a medium\n"));
    const Child c = runStartup(home.path(), {notes, "abc"}, app.path(), xdg.path(), "de_DE.UTF-8");
    ASSERT_EQ(c.exitCode, 0);
    const auto r = lines(c.result);
    ASSERT_EQ(r.size(), 7u) << c.result;
    EXPECT_EQ(r[4], "zh_CN");
    EXPECT_EQ(r[5], "zh_CN");  // the default locale follows the stored code
    // The file is not one the player plays: a notice in Chinese (the catalogue
    // is installed) titled with its path, and start-up goes on.
    EXPECT_EQ(r[6], "不支持此文件格式！(.mp4, .mov, .flv, .jpeg) | " + notes);
    EXPECT_EQ(QSettings(folder + "/KavoPlay.ini", QSettings::IniFormat).value(kvsettings::kLocaleKey).toString(), "zh_CN");

    const auto ll = lines(kvtest::readFile(onlyLogFile(folder.toStdString() + "/Logs")));
    std::vector<std::string> msgs;
    for (const auto& l : ll) msgs.push_back(message(l));
    auto has = [&](const std::string& m) { return std::find(msgs.begin(), msgs.end(), m) != msgs.end(); };
    EXPECT_TRUE(has("ERROR - argv[1] " + notes));
    EXPECT_TRUE(has("ERROR - argv[2] abc"));
    EXPECT_TRUE(has("ERROR - 111111111."));
    EXPECT_TRUE(has("ERROR - RightKey Open Application:" + notes));
}

TEST(Startup, UncreatableFolderShowsTheFailureBoxAndEndsWithMinusOne) {
    kvtest::TempDir tmp, app, xdg;
    ASSERT_TRUE(kvtest::writeFile(tmp.file("plain"), "x"));
    // A home below a regular file cannot be created, even by root.
    const Child c = runStartup(tmp.file("plain") + "/home", {}, app.path(), xdg.path());
    EXPECT_EQ(c.exitCode, -1);
    const auto r = lines(c.result);
    ASSERT_EQ(r.size(), 5u) << c.result;
    EXPECT_EQ(r[0], "box");
    EXPECT_EQ(r[1], "Failed to create configuration file folder. Please check that you have the required "
                    "access rights.");
    EXPECT_EQ(r[2], "KavoPlay will shut down.");
    EXPECT_EQ(r[3], "KavoPlay");
    EXPECT_EQ(r[4], "400x300");
}

// The box names what could not be made, and a disk without room is not
// called a matter of access rights.
TEST(Startup, FailureBoxSaysWhatCouldNotBeMadeAndWhy) {
    const std::string access = "Please check that you have the required access rights.";
    const std::string space = "There is not enough space on the disk.";
    enum class Disk { NoFileEntriesLeft, ReadOnly };
    const struct Case {
        const char* name;
        const char* mountedAt;  // below the home folder
        Disk disk;
        std::string text;
    } cases[] = {
        {"no room for the folder", "", Disk::NoFileEntriesLeft,
         "Failed to create configuration file folder. " + space},
        {"no room for the settings file", "/AppData/Local/KavoPlay", Disk::NoFileEntriesLeft,
         "Failed to create configuration file. " + space},
        {"read-only folder", "/AppData/Local/KavoPlay", Disk::ReadOnly,
         "Failed to create configuration file. " + access},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir home, app, xdg;
        const std::string at = home.path() + c.mountedAt;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(at)));
        const Child child = runStartup(home.path(), {}, app.path(), xdg.path(), "C", [&] {
            // A tmpfs that holds nothing but its own root.
            return kvtest::ownMountNamespace() &&
                   kvtest::mountSmallDisk(at, 64 << 10, c.disk == Disk::NoFileEntriesLeft ? 1 : 0,
                                          c.disk == Disk::ReadOnly);
        });
        if (!child.prepared) KV_SKIP_UNAVAILABLE("no right to mount here");
        EXPECT_EQ(child.exitCode, -1);
        const auto r = lines(child.result);
        ASSERT_EQ(r.size(), 5u) << child.result;
        EXPECT_EQ(r[0], "box");
        EXPECT_EQ(r[1], c.text);
        EXPECT_EQ(r[2], "KavoPlay will shut down.");
        EXPECT_EQ(r[4], "400x300");
    }
}

// A settings file Qt cannot read whole is written over only from what Qt
// could parse: its bytes are kept first as "KavoPlay.ini.bad".
TEST(Startup, DamagedSettingsFileIsKeptAsBadBeforeItIsRewritten) {
    std::string randomBytes(64 << 10, '\0');
    std::mt19937 random(55);
    for (char& b : randomBytes) b = char(random() & 0xff);
    std::string text;
    for (int line = 0; text.size() < (50u << 20); ++line)
        text += "The settings were pasted over with a long text, line " + std::to_string(line) + ".\n";
    const struct Case {
        const char* name;
        std::string content;
        bool damaged;
    } cases[] = {
        {"random bytes", randomBytes, true},
        {"50 MB of text", text, true},
        {"a sound file without a language", "[General]\nweb_site=https://www.example.com\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir home, app, xdg;
        const std::string folder = home.path() + "/AppData/Local/KavoPlay";
        const std::string ini = folder + "/KavoPlay.ini";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        ASSERT_TRUE(kvtest::writeFile(ini, c.content));
        const Child child = runStartup(home.path(), {}, app.path(), xdg.path());
        ASSERT_EQ(child.exitCode, 0);
        EXPECT_EQ(lines(child.result).at(0), "window");
        // Start-up found no language and wrote the system's.
        const QString iniPath = QString::fromStdString(ini);
        EXPECT_EQ(QSettings(iniPath, QSettings::IniFormat).value(kvsettings::kLocaleKey).toString(), "C");
        const std::string log = kvtest::readFile(onlyLogFile(folder + "/Logs"));
        if (c.damaged) {
            EXPECT_TRUE(kvtest::readFile(ini + ".bad") == c.content) << "the copy differs from the original";
            EXPECT_NE(log.find("Settings : " + ini + " is damaged; kept as " + ini + ".bad"), std::string::npos);
        } else {
            EXPECT_FALSE(QFile::exists(iniPath + ".bad"));
            EXPECT_EQ(QSettings(iniPath, QSettings::IniFormat).value(kvsettings::kWebSiteKey).toString(),
                      "https://www.example.com");
        }
    }
}

// The helper is started only while no "Open with KavoPlay" entry exists.
TEST(Startup, OpenWithHelperStartsOnlyWithoutTheEntry) {
    kvtest::TempDir home, app, xdg;
    const std::string marker = app.file("started");
    ASSERT_TRUE(kvtest::writeFile(app.file("RegistKavoPlayOpen"),
                                  "#!/bin/sh\necho run >> " + kvtest::shellQuote(marker) + "\n"));
    ASSERT_EQ(::chmod(app.file("RegistKavoPlayOpen").c_str(), 0755), 0);

    ASSERT_EQ(runStartup(home.path(), {}, app.path(), xdg.path()).exitCode, 0);
    ASSERT_TRUE(kvtest::waitFor([&] { return !kvtest::readFile(marker).empty(); }));
    EXPECT_EQ(kvtest::readFile(marker), "run\n");

    ::unlink(marker.c_str());
    QDir().mkpath(QString::fromStdString(xdg.path() + "/applications"));
    ASSERT_TRUE(kvtest::writeFile(xdg.path() + "/applications/any.desktop",
                                  "[Desktop Entry]\nType=Application\nName=Open with KavoPlay\n"));
    ASSERT_EQ(runStartup(home.path(), {}, app.path(), xdg.path()).exitCode, 0);
    // The check and the start are synchronous; a start would have run the script by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // negative check: the script stays unrun
    EXPECT_EQ(kvtest::readFile(marker), "");
}

// The shipped helper writes an entry that the check then finds, with the
// program path quoted for the desktop-entry format.
TEST(OpenWithEntry, ShippedScriptWritesAnEntryTheCheckFinds) {
    kvtest::TempDir tmp;
    const std::string dir = tmp.path() + "/my \"apps\" $x";
    ASSERT_EQ(kvtest::run("mkdir -p " + kvtest::shellQuote(dir) + " && cp " +
                          kvtest::shellQuote(kvtest::sourceDir() + "/platform/RegistKavoPlayOpen") + " " +
                          kvtest::shellQuote(dir)),
              0);
    const std::string xdg = tmp.path() + "/xdg";
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    EXPECT_FALSE(kvplatform::openWithEntryExists());
    ASSERT_EQ(kvtest::run(kvtest::shellQuote(dir + "/RegistKavoPlayOpen")), 0);
    EXPECT_TRUE(kvplatform::openWithEntryExists());
    const std::string entry = kvtest::readFile(xdg + "/applications/kavoplay-open-with.desktop");
    EXPECT_NE(entry.find("Exec=\"" + tmp.path() + "/my \\\\\"apps\\\\\" \\\\$x/KavoPlay\" %f\n"),
              std::string::npos)
        << entry;
    // A name that merely contains the text does not count.
    ASSERT_EQ(kvtest::run("rm -f " + kvtest::shellQuote(xdg) + "/applications/*.desktop"), 0);
    ASSERT_TRUE(kvtest::writeFile(xdg + "/applications/b.desktop", "[Desktop Entry]\nName=Open with KavoPlay 2\n"));
    EXPECT_FALSE(kvplatform::openWithEntryExists());
    ::unsetenv("XDG_DATA_HOME");
}

// On a full disk the entry cannot be written: the script fails and leaves
// neither an entry nor its half-written copy behind.
TEST(OpenWithEntry, ShippedScriptLeavesNothingOnAFullDisk) {
    kvtest::TempDir xdg;
    const std::string mountPoint = xdg.path();
    kvtest::PrivateMounts mounts([&] {
        return kvtest::mountSmallDisk(mountPoint, 16 << 10) && kvtest::fillDisk(mountPoint);
    });
    if (!mounts.isMade()) KV_SKIP_UNAVAILABLE("no right to mount here");
    const std::string seen = mounts.reach(mountPoint);
    EXPECT_NE(kvtest::run("XDG_DATA_HOME=" + kvtest::shellQuote(seen) + " sh " +
                          kvtest::shellQuote(kvtest::sourceDir() + "/platform/RegistKavoPlayOpen") + " 2>/dev/null"),
              0);
    // The folder itself takes no room on this disk, so it is made.
    const QDir apps(QString::fromStdString(seen + "/applications"));
    EXPECT_TRUE(apps.exists());
    const QStringList left = apps.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(" ").toStdString();
}

}  // namespace
