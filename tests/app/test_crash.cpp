// Crash handling end to end: a fixture program crashes with HOME in a
// temporary folder; the dump, the screenshot and the feedback program's
// command line are checked. Also the newest-file rule and the feedback
// program's argument lists.
#include "app/CrashReport.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"
#include "ui/common/Product.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <utime.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

const char* kFixture = CRASH_FIXTURE_PATH;

// One crash of the fixture in its own pair of folders: `home` becomes HOME and `app` the program
// folder that holds the stub. Call addStub() before crash(), then read the results with files()
// and waitForArgs(); `status` stays -1 until crash() has run.
struct CrashRun {
    kvtest::TempDir home, app;
    std::string folder, argsFile, startsFile;
    int status = -1;
    std::string logFile;

    // Stub feedback program: counts its starts and writes its arguments.
    void addStub(const std::string& name) {
        // Each start appends a line, so a second start shows up as a second "start". The arguments
        // go to a ".tmp" file that is then renamed, so waitForArgs() cannot read a half-written
        // list. The first line is the argument count, followed by one line per argument, empty
        // ones included.
        const std::string script = "#!/bin/sh\necho start >> " + kvtest::shellQuote(startsFile) +
                                   "\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > " +
                                   kvtest::shellQuote(argsFile + ".tmp") + "\nmv " +
                                   kvtest::shellQuote(argsFile + ".tmp") + " " + kvtest::shellQuote(argsFile) + "\n";
        ASSERT_TRUE(kvtest::writeFile(app.file(name), script));
        // Without the execute bit the stub could not be started as a program.
        ASSERT_EQ(::chmod(app.file(name).c_str(), 0755), 0);
    }
    // Makes the per-user folder as a run would find it, with one log whose path the report must
    // name. Screen is not made here, so a screenshot found there means the crashing run made that
    // folder too.
    CrashRun() {
        folder = home.path() + "/AppData/Local/KavoPlay";
        argsFile = app.file("args.txt");
        startsFile = app.file("starts.txt");
        QDir().mkpath(QString::fromStdString(folder + "/Logs"));
        QDir().mkpath(QString::fromStdString(folder + "/Dump"));
        logFile = folder + "/Logs/log_2026_01_01_00_00_00.txt";
        kvtest::writeFile(logFile, "[x] ERROR - something\n");
    }
    // `mode` reaches the shell unquoted and must be a plain word. The variables are set for this
    // one command, so the test's own environment stays as it was.
    void crash(const std::string& mode) {
        status = kvtest::run("HOME=" + kvtest::shellQuote(home.path()) + " KAVOPLAY_APP_DIR=" +
                             kvtest::shellQuote(app.path()) + " " + kvtest::shellQuote(kFixture) + " " + mode +
                             " zh_TCN >/dev/null 2>&1");
    }
    // Absolute paths in name order; a folder that does not exist gives an empty list.
    QStringList files(const std::string& sub, const QString& pattern) const {
        QDir d(QString::fromStdString(folder + "/" + sub));
        QStringList out;
        for (const QString& f : d.entryList({pattern}, QDir::Files)) out << d.absoluteFilePath(f);
        return out;
    }
    // The stub may still be running when crash() returns, hence the wait. Its outcome is not
    // reported: after a timeout the text is empty, which the callers' checks then catch.
    std::string waitForArgs() const {
        kvtest::waitFor([&] { return !kvtest::readFile(argsFile).empty(); });
        return kvtest::readFile(argsFile);
    }
};

// Text ending in a newline splits into one extra empty item, which is dropped: "7\n2\n" gives "7"
// and "2". Just one is removed, so an empty last argument keeps its line.
QStringList splitLines(const std::string& s) {
    QStringList l = QString::fromStdString(s).split('\n');
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

TEST(Crash, SegfaultLeavesDumpScreenshotAndStartsFeedbackWithSevenArguments) {
    CrashRun r;
    r.addStub("Feedback");
    r.crash("segv");
    EXPECT_EQ(r.status, 128 + SIGSEGV);  // the handler ends the process like a shell reports it

    const QStringList dumps = r.files("Dump", "*.dmp");
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_TRUE(QRegExp(R"(\d{8}_\d{6}\.dmp)").exactMatch(QFileInfo(dumps[0]).fileName())) << dumps[0].toStdString();
    const std::string report = kvtest::readFile(dumps[0].toStdString());
    EXPECT_NE(report.find("signal: 11 (SIGSEGV)\n"), std::string::npos) << report.substr(0, 300);
    EXPECT_NE(report.find("fault address: 0x0\n"), std::string::npos);
    EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
    EXPECT_NE(report.find("memory map:\n"), std::string::npos);
    EXPECT_NE(report.find("crash_fixture"), std::string::npos);  // in the map and the frames

    const QStringList shots = r.files("Screen", "G_*.jpg");
    ASSERT_EQ(shots.size(), 1);
    EXPECT_TRUE(QRegExp(R"(G_\d{8}_\d{6}\.jpg)").exactMatch(QFileInfo(shots[0]).fileName()));
    // Loading the file checks that it decodes as a picture; the name alone would not show that.
    const QImage shot(shots[0]);
    EXPECT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 0);

    const QStringList args = splitLines(r.waitForArgs());
    // Seven arguments plus the count line in front of them.
    ASSERT_EQ(args.size(), 8) << r.waitForArgs();
    EXPECT_EQ(args[0], "7");
    // The crash report mode, the same "2" that feedbackArguments() gives below.
    EXPECT_EQ(args[1], "2");
    EXPECT_EQ(args[2], "KavoPlay");
    EXPECT_EQ(args[3], "2.0.5");
    EXPECT_EQ(args[4], "zh_TCN");
    EXPECT_EQ(args[5], dumps[0]);
    EXPECT_EQ(args[6], QString::fromStdString(r.logFile));
    EXPECT_EQ(args[7], shots[0]);
}

TEST(Crash, UncaughtExceptionIsReportedToo) {
    CrashRun r;
    r.addStub("Feedback");
    r.crash("terminate");
    // SIGABRT is 6, so the status is 134.
    EXPECT_EQ(r.status, 128 + SIGABRT);
    const QStringList dumps = r.files("Dump", "*.dmp");
    ASSERT_EQ(dumps.size(), 1);
    const std::string report = kvtest::readFile(dumps[0].toStdString());
    EXPECT_NE(report.find("signal: 6 (SIGABRT)\nreason: std::terminate"), std::string::npos)
        << report.substr(0, 300);
    // value(1) gives an empty string when no arguments came, where an index would be out of range.
    EXPECT_EQ(splitLines(r.waitForArgs()).value(1), "2");
}

TEST(Crash, TwoFaultingThreadsGiveOneReport) {
    CrashRun r;
    r.addStub("Feedback");
    r.crash("two");
    // The stub records its start before it renames the argument file, so once arguments are here
    // the starts file can be read.
    ASSERT_FALSE(r.waitForArgs().empty());
    const QStringList dumps = r.files("Dump", "*.dmp");
    ASSERT_EQ(dumps.size(), 1);
    const std::string report = kvtest::readFile(dumps[0].toStdString());
    size_t headers = 0;
    // A single dump file could still hold two reports written one after the other, so the headers
    // inside it are counted as well.
    for (size_t p = report.find("KavoPlay crash report"); p != std::string::npos;
         p = report.find("KavoPlay crash report", p + 1))
        ++headers;
    EXPECT_EQ(headers, 1u);
    EXPECT_EQ(kvtest::readFile(r.startsFile), "start\n");
}

TEST(Crash, WithoutTheFeedbackProgramNothingIsStarted) {
    CrashRun r;
    r.addStub("Feedback.exe");  // the Windows name is not the helper here
    r.crash("segv");
    EXPECT_EQ(r.files("Dump", "*.dmp").size(), 1);
    EXPECT_EQ(r.files("Screen", "G_*.jpg").size(), 1);
    // The crashed process waited for its helper, which would have started the program.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // negative check: no late start either
    EXPECT_EQ(kvtest::readFile(r.startsFile), "");
}

// ---- findNewestFile ---------------------------------------------------------

void touchAt(const std::string& path, const char* when) {
    // The file is written before its time is set, since writing afterwards would move the stamp to
    // now.
    kvtest::writeFile(path, "x");
    // Read as local time, because the text names no zone.
    const QDateTime t = QDateTime::fromString(when, "yyyy-MM-dd hh:mm:ss");
    struct utimbuf times;
    times.actime = times.modtime = std::time_t(t.toSecsSinceEpoch());
    ::utime(path.c_str(), &times);
}

TEST(FindNewestFile, DateThenTimeOfDayWithTheFirstInNameOrderWinningTies) {
    struct File {
        const char* name;
        const char* when;
    };
    // An empty `newest` means that no file qualifies. The first case pairs the later date with the
    // earlier time of day, so comparing times alone would pick the wrong file.
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* newest;
    } cases[] = {
        {"later date wins", {{"a.txt", "2019-06-17 23:59:59"}, {"b.txt", "2019-06-18 09:00:00"}}, "b.txt"},
        {"same date, later time wins even sorting first",
         {{"a.txt", "2019-06-18 10:00:00"}, {"b.txt", "2019-06-18 09:00:00"}}, "a.txt"},
        {"equal stamps keep the first", {{"a.txt", "2019-06-18 10:00:00"}, {"b.txt", "2019-06-18 10:00:00"}}, "a.txt"},
        {"another suffix first is skipped", {{"a.log", "2020-01-01 00:00:00"}, {"b.txt", "2019-01-01 00:00:00"}}, "b.txt"},
        {"suffix case is ignored", {{"A.DMP", "2019-01-01 00:00:00"}, {"b.png", "2020-01-01 00:00:00"}}, "A.DMP"},
        {"name order ignores case", {{"B.jpg", "2019-06-18 10:00:00"}, {"a.jpg", "2019-06-18 10:00:00"}}, "a.jpg"},
        {"nothing matches", {{"a.log", "2019-01-01 00:00:00"}}, ""},
    };
    for (const auto& c : cases) {
        kvtest::TempDir dir;
        for (const auto& f : c.files) touchAt(dir.file(f.name), f.when);
        // Made just now and with a matching suffix, this folder would win every case if folders
        // were counted.
        QDir().mkdir(QString::fromStdString(dir.file("zz.txt")));  // folders never count
        const QString expected = *c.newest ? QString::fromStdString(dir.file(c.newest)) : QString();
        EXPECT_EQ(findNewestFile(QString::fromStdString(dir.path())), expected) << c.what;
    }
    EXPECT_EQ(findNewestFile("/no/such/folder"), QString());
}

TEST(FeedbackProgram, ArgumentsOfTheThreeModes) {
    using kvproduct::FeedbackMode;
    using kvproduct::feedbackArguments;
    EXPECT_EQ(feedbackArguments(FeedbackMode::FirstStart, "en_US"), (QStringList{"0", "KavoPlay", "2.0.5", "en_US"}));
    EXPECT_EQ(feedbackArguments(FeedbackMode::UserFeedback, "zh_CN"), (QStringList{"1", "KavoPlay", "2.0.5", "zh_CN"}));
    // The extra arguments follow the language in the order given. An empty one keeps its place, so
    // "s" remains the seventh argument even with nothing before it.
    EXPECT_EQ(feedbackArguments(FeedbackMode::CrashReport, "", {"d", "", "s"}),
              (QStringList{"2", "KavoPlay", "2.0.5", "", "d", "", "s"}));
}

}  // namespace

int main(int argc, char** argv) {
    // Lives until main returns, so the tests run with an application object present.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
