// Update check and first-start feedback: the version file's reading, the
// hosts a request may go to, the updater's place and arguments, the marker.
#include "ui/mainwindow/SoftwareUpdate.h"

#include "ui/common/KvSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/common/file_growth_limit.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

using namespace SoftwareUpdate;

namespace {

// One row of the version file table: the raw body, then what parseVersionFile must make of it. The
// fields value, installer and newVersion are compared only when accepted is true, so their zeros
// and empty strings in refused rows are fillers; offered is compared in every row.
struct VersionCase {
    const char *body;
    bool accepted;
    int value;
    const char *installer;
    const char *newVersion;
    bool offered;
};

TEST(SoftwareUpdate, VersionFileTable)
{
    // The integer is the file's number times 100000, so 2.0600 becomes 206000. For 2.0601 exact
    // arithmetic would give 206010, but the row expects 206009: a parser changed to round the
    // product would fail here.
    const VersionCase cases[] = {
        // threshold: 2.0600 is not above it, 2.0601 is
        {"KavoPlay=2.0600=KavoPlaySetup_V2.0.6.exe", true, 206000, "KavoPlaySetup_V2.0.6.exe", "2.0.6", false},
        {"KavoPlay=2.0601=KavoPlaySetup_V2.0.7.exe\r\n", true, 206009, "KavoPlaySetup_V2.0.7.exe", "2.0.7", true},
        {"prefix text KavoPlay=3.0000=Setup_V3.0.exe trailing", true, 300000, "Setup_V3.0.exe", "3.0", true},
        // six characters that are no number
        {"KavoPlay=2.0.60=KavoPlaySetup_V2.0.60.exe", true, 0, "KavoPlaySetup_V2.0.60.exe", "2.0.60", false},
        // the marker twice, or the name without "="
        {"KavoPlay=3.0000=a_V3.exe KavoPlay=3.0000=b_V3.exe", false, 0, "", "", false},
        {"KavoPlay 3.0000 Setup_V3.exe", false, 0, "", "", false},
        {"kavoplay=3.0000=Setup_V3.exe", false, 0, "", "", false},
        {"", false, 0, "", "", false},
        // no "_V": the version starts at the installer's second character and is refused
        {"KavoPlay=3.0000=Setup3.0.exe", true, 300000, "Setup3.0.exe", "etup3.0", false},
        // no ".exe": the installer is cut to three characters
        {"KavoPlay=3.0000=Setup_V3.0.msi", true, 300000, "Set", "et", false},
        // text that could change the updater's command line never reaches it
        {"KavoPlay=3.0000=Setup_V3.0 --run=x.exe", true, 300000, "Setup_V3.0 --run=x.exe", "3.0 --run=x", false},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.body);
        const VersionFile f = parseVersionFile(QByteArray(c.body));
        EXPECT_EQ(c.accepted, f.accepted);
        if (c.accepted) {
            EXPECT_EQ(c.value, f.value);
            EXPECT_EQ(QString(c.installer), f.installer);
            EXPECT_EQ(QString(c.newVersion), f.newVersion);
        }
        // Checked for refused files too, so offersUpdate must answer false for a result that was
        // not accepted instead of relying on its other fields.
        EXPECT_EQ(c.offered, offersUpdate(f));
    }
}

TEST(SoftwareUpdate, RequestsGoOnlyToHttpsOrAllowedLoopback)
{
    // A bare host name gets https and a trailing slash is not doubled. Plain http passes only when
    // the host is loopback and the flag is set; the flag alone does not open http to a remote
    // host.
    struct {
        const char *host;
        bool allowLoopback;
        const char *url;  // "" = no request
    } cases[] = {
        {"", false, ""},
        {"files.example.com", false, "https://files.example.com/install/DaVuzeVirader.izo"},
        {"https://files.example.com/", false, "https://files.example.com/install/DaVuzeVirader.izo"},
        {"http://files.example.com", false, ""},
        {"http://files.example.com", true, ""},
        {"http://127.0.0.1:8080", false, ""},
        {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080/install/DaVuzeVirader.izo"},
        {"http://localhost:9", true, "http://localhost:9/install/DaVuzeVirader.izo"},
        {"ftp://files.example.com", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        Hosts h;
        h.versionHost = c.host;
        h.allowLoopbackHttp = c.allowLoopback;
        // A refused host yields an empty QUrl, whose toString() is empty and so equals the "" of
        // its row.
        EXPECT_EQ(QString(c.url), versionFileUrl(h).toString());
    }
    // A fresh Hosts, so the package address is built from packageHost alone and no version host
    // from the table is involved.
    Hosts h;
    h.packageHost = "https://cloud.example.com";
    EXPECT_EQ("https://cloud.example.com/install/test-kavoplay/KavoPlay.zip", packageUrl(h));
}

TEST(SoftwareUpdate, HostsAreSettingsAndEmptyByDefault)
{
    kvtest::TempDir dir;
    const QString ini = QString::fromStdString(dir.file("KavoPlay.ini"));
    // The settings file does not exist yet, so this call shows the defaults: an empty host, from
    // which no valid request address can be built.
    Hosts none = kvsettings::updateHosts(ini);
    EXPECT_TRUE(none.versionHost.isEmpty());
    EXPECT_FALSE(versionFileUrl(none).isValid());

    // Written after the first read, so the second updateHosts call must pick up the new content.
    // QSettings reads keys under [General] as keys without a group.
    kvtest::writeFile(dir.file("KavoPlay.ini"),
                      "[General]\nupdate_host=http://127.0.0.1:5000\npackage_host=https://cloud.example.com\n"
                      "update_allow_loopback_http=true\n");
    Hosts h = kvsettings::updateHosts(ini);
    EXPECT_EQ("http://127.0.0.1:5000/install/DaVuzeVirader.izo", versionFileUrl(h).toString());
    EXPECT_EQ("https://cloud.example.com/install/test-kavoplay/KavoPlay.zip", packageUrl(h));
}

TEST(SoftwareUpdate, UpdaterInItsFolderOrBesideTheProgram)
{
    kvtest::TempDir dir;
    const QString app = QString::fromStdString(dir.path());
    // An empty string is the answer for "no updater here".
    EXPECT_EQ("", findUpdater(app));
    kvtest::writeFile(dir.file("Update"), "#!/bin/sh\n");
    EXPECT_EQ(app + "/Update", findUpdater(app));

    // A second folder is needed because the name Update is already taken by a regular file in the
    // first one, and here it has to be a directory.
    kvtest::TempDir dir2;
    const QString app2 = QString::fromStdString(dir2.path());
    ASSERT_TRUE(QDir(app2).mkdir("Update"));
    EXPECT_EQ("", findUpdater(app2));  // the folder alone is no program
    kvtest::writeFile(dir2.file("Update/Update"), "#!/bin/sh\n");
    EXPECT_EQ(app2 + "/Update/Update", findUpdater(app2));

    // The order is fixed because the updater reads its arguments by position: program name,
    // installed version, new version, language, package address, program folder. The extra
    // parentheses keep the commas of the braced list from splitting the macro's arguments.
    EXPECT_EQ((QStringList{"KavoPlay", "2.0.5", "2.0.7", "zh_TCN", "https://c/p.zip", app}),
              updaterArguments("2.0.7", "zh_TCN", "https://c/p.zip", app));
}

// A stand-in feedback program that writes its arguments to a file.
void writeStubFeedback(const std::string &appDir, const std::string &argsFile)
{
    const std::string path = appDir + "/Feedback";
    // "$@" with one %s per line puts each argument on its own line, so a test can compare count,
    // order and text at once.
    kvtest::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + kvtest::shellQuote(argsFile) + "\n");
    // Without the execute bit the script could not be started as a program.
    chmod(path.c_str(), 0755);
}

// The feedback program runs as its own process, so its output may appear after the call that
// started it has returned. The predicate keeps the text that ended the wait; if none arrives, the
// result is empty.
std::string waitForFile(const std::string &path)
{
    std::string s;
    kvtest::waitFor([&] { return !(s = kvtest::readFile(path)).empty(); });
    return s;
}

TEST(SoftwareUpdate, FirstStartMarkerTable)
{
    // The program starts when the marker is absent, empty or says true, and only then does the
    // marker become false. With the program missing, the marker keeps its content, so a later
    // start can still do the hand-over.
    struct {
        const char *marker;  // nullptr: no file
        bool feedbackPresent;
        bool started;
        const char *after;
    } cases[] = {
        {nullptr, true, true, "Kavoplay_Install_CallingFeedback=false"},
        {nullptr, false, false, ""},
        {"", true, true, "Kavoplay_Install_CallingFeedback=false"},
        {"Kavoplay_Install_CallingFeedback=true", true, true, "Kavoplay_Install_CallingFeedback=false"},
        {"Kavoplay_Install_CallingFeedback=true\r\nmore\n", true, true, "Kavoplay_Install_CallingFeedback=false"},
        {"Kavoplay_Install_CallingFeedback=true", false, false, "Kavoplay_Install_CallingFeedback=true"},
        {"Kavoplay_Install_CallingFeedback=false", true, false, "Kavoplay_Install_CallingFeedback=false"},
        {"something else", true, false, "something else"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.marker ? c.marker : "(none)") + (c.feedbackPresent ? " +feedback" : ""));
        // New folders for each row, so an args.txt or marker from an earlier row cannot satisfy a
        // later one.
        kvtest::TempDir config, app;
        const std::string args = app.file("args.txt");
        const std::string marker = config.file("Install_FirstStart.txt");
        if (c.marker) kvtest::writeFile(marker, c.marker);
        if (c.feedbackPresent) writeStubFeedback(app.path(), args);

        EXPECT_EQ(c.started, runFirstStartFeedback(QString::fromStdString(marker),
                                                   QString::fromStdString(app.path()), "en_US"));
        // The whole file is compared: in the row with a second line, "more" must be gone as well.
        EXPECT_EQ(std::string(c.after), kvtest::readFile(marker));
        if (c.started) EXPECT_EQ("0\nKavoPlay\n2.0.5\nen_US\n", waitForFile(args));
    }
}

// The feedback program ran, but the marker's new content could not be
// written (a crash or a full disk): the marker still holds what it held, so
// the hand-over is tried again rather than the file being left empty.
TEST(SoftwareUpdate, AnUnfinishedMarkerWriteKeepsTheMarker)
{
    kvtest::TempDir config, app;
    writeStubFeedback(app.path(), app.file("args.txt"));
    const std::string marker = config.file("Install_FirstStart.txt");
    kvtest::writeFile(marker, "Kavoplay_Install_CallingFeedback=true");
    {
        kvtest::FileGrowthLimit full;
        // If the limit were not in force the marker write would succeed, and the test would say
        // nothing about a failed one.
        ASSERT_TRUE(full.isActive());
        // The return value is not checked, since this test is about the files left behind. The
        // inner block lifts the limit before they are read.
        runFirstStartFeedback(QString::fromStdString(marker), QString::fromStdString(app.path()), "en_US");
    }
    EXPECT_EQ("Kavoplay_Install_CallingFeedback=true", kvtest::readFile(marker));
    // The marker must be the only file, so a failed write may not leave a temporary file beside
    // it.
    EXPECT_EQ((QStringList{"Install_FirstStart.txt"}),
              QDir(QString::fromStdString(config.path())).entryList(QDir::Files));
}

TEST(SoftwareUpdate, UnopenableMarkerStartsNothing)
{
    // The feedback program is in place and runnable, so only the marker's impossible path can keep
    // it from starting.
    kvtest::TempDir app, base;
    const std::string args = app.file("args.txt");
    writeStubFeedback(app.path(), args);
    // A configuration folder below a regular file cannot hold the marker.
    kvtest::writeFile(base.file("file"), "x");
    EXPECT_FALSE(runFirstStartFeedback(QString::fromStdString(base.file("file/config/Install_FirstStart.txt")),
                                       QString::fromStdString(app.path()), "en_US"));
    QThread::msleep(100);  // negative check: the program is not started
    EXPECT_EQ("", kvtest::readFile(args));
}

}  // namespace
