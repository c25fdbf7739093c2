// The logger is a process-wide singleton that can be initialised once, so
// every case runs in a forked child with a fresh instance.
#include "base/Logger.h"
#include "tests/common/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream ss(text);
    std::string l;
    while (std::getline(ss, l)) out.push_back(l);
    return out;
}

// Runs body in a child whose stdout goes to outPath; returns the child's exit code.
int inChild(const std::string& outPath, const std::function<int()>& body) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout)) _exit(90);
        int rc = body();
        std::fflush(stdout);
        _exit(rc);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 99;
}

// Message part of a line: after "] LEVEL - ".
std::string messageOf(const std::string& line) {
    size_t p = line.find("] ");
    if (p == std::string::npos) return {};
    return line.substr(p + 2 + 5 + 3);
}

}  // namespace

TEST(Logger, LevelErrorFiltersBothOutputs) {
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt"), out = dir.file("out.txt");
    int rc = inChild(out, [&] {
        Logger::initialise(log);
        LogLevel lv = LOG_LEVEL_ERROR;
        Logger::setLevel(lv);
        int bad = 0;
        if (!Logger::errorf("err %d", 1)) bad |= 1;
        if (Logger::warnf("warn")) bad |= 2;
        if (Logger::infof("info")) bad |= 4;
        if (Logger::debugf("debug")) bad |= 8;
        if (!Logger::fatalf("fatal")) bad |= 16;
        return bad;
    });
    ASSERT_EQ(rc, 0);
    auto fileLines = lines(kvtest::readFile(log));
    auto outLines = lines(kvtest::readFile(out));
    ASSERT_EQ(fileLines.size(), 3u);
    // First line: stamp, "INFO " (two blanks before the dash), LOG INITIALISED.
    EXPECT_EQ(fileLines[0].front(), '[');
    EXPECT_NE(fileLines[0].find("] INFO  - LOG INITIALISED"), std::string::npos) << fileLines[0];
    EXPECT_NE(fileLines[1].find("] ERROR - err 1"), std::string::npos);
    EXPECT_NE(fileLines[2].find("] FATAL - fatal"), std::string::npos);
    EXPECT_EQ(outLines, fileLines);
    // LF only on this platform.
    EXPECT_EQ(kvtest::readFile(log).find('\r'), std::string::npos);
}

TEST(Logger, SecondInitialiseKeepsFirstFile) {
    kvtest::TempDir dir;
    const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
    int rc = inChild(dir.file("out"), [&] {
        if (!Logger::initialise(a)) return 1;
        if (Logger::initialise(b)) return 2;
        Logger::errorf("after second");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    auto la = lines(kvtest::readFile(a));
    ASSERT_EQ(la.size(), 2u);
    EXPECT_NE(la[1].find("after second"), std::string::npos);
    std::ifstream fb(b);
    EXPECT_FALSE(fb.good());
}

TEST(Logger, LongMessagesAreCutAt511Bytes) {
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt");
    const std::string msg(600, 'x');
    int rc = inChild(dir.file("out"), [&] {
        std::setlocale(LC_ALL, "C");
        Logger::initialise(log);
        Logger::errorf("%s", msg.c_str());
        Logger::error(msg);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    auto l = lines(kvtest::readFile(log));
    ASSERT_EQ(l.size(), 3u);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(l[i].size(), 511u);
        // C locale: 28-byte prefix, so the message keeps 483 bytes.
        EXPECT_EQ(messageOf(l[i]), std::string(483, 'x'));
    }
}

TEST(Logger, LongLocaleStampIsNeverCut) {
    std::string out;
    if (kvtest::run("locale -a 2>/dev/null | grep -qi '^en_US.utf8$'") != 0) KV_SKIP_MISSING("en_US.UTF-8 locale not generated");
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt");
    int rc = inChild(dir.file("out"), [&] {
        if (!std::setlocale(LC_ALL, "en_US.UTF-8")) return 3;
        Logger::initialise(log);
        Logger::errorf("tail");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    auto l = lines(kvtest::readFile(log));
    ASSERT_EQ(l.size(), 2u);
    // en_US "%X %x" is "hh:mm:ss AM mm/dd/yyyy": 22 bytes, over the old 21.
    size_t close = l[1].find(']');
    ASSERT_NE(close, std::string::npos);
    EXPECT_GT(close - 1, 21u) << l[1];
    EXPECT_NE(l[1].find("] ERROR - tail"), std::string::npos);
}

TEST(Logger, ScopesAndStackDump) {
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt");
    int rc = inChild(dir.file("out"), [&] {
        Logger::initialise(log);
        LogLevel lv = LOG_LEVEL_FATAL;
        Logger::setLevel(lv);
        if (Logger::beginScope("")) return 1;
        if (!Logger::endScope().empty()) return 2;
        Logger::beginScope("A");
        Logger::beginScope("B%s");
        if (Logger::currentScope() != "B%s") return 3;
        Logger::dumpStack();
        if (Logger::endScope() != "B%s") return 4;
        return 0;
    });
    ASSERT_EQ(rc, 0);
    auto l = lines(kvtest::readFile(log));
    ASSERT_EQ(l.size(), 5u);  // LOG INITIALISED, then the dump
    EXPECT_EQ(l[1], "---Stack Trace---");
    EXPECT_EQ(l[2], "| B%s");
    EXPECT_EQ(l[3], "| A");
    EXPECT_EQ(l[4], "-----------------");
}

TEST(Logger, MissingFolderStillWritesStdout) {
    kvtest::TempDir dir;
    const std::string log = dir.file("no/such/dir/log.txt"), out = dir.file("out");
    int rc = inChild(out, [&] {
        if (!Logger::initialise(log)) return 1;
        Logger::errorf("still here");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_NE(kvtest::readFile(out).find("still here"), std::string::npos);
    EXPECT_TRUE(kvtest::readFile(log).empty());
}

TEST(Logger, LinesFromManyThreadsNeverInterleave) {
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt");
    const int kThreads = 8, kLines = 400;
    int rc = inChild(dir.file("out"), [&] {
        Logger::initialise(log);
        std::vector<std::thread> ts;
        for (int t = 0; t < kThreads; ++t) {
            ts.emplace_back([t] {
                std::string body(100 + t * 20, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) Logger::errorf("T%d %s END", t, body.c_str());
            });
        }
        for (auto& th : ts) th.join();
        return 0;
    });
    ASSERT_EQ(rc, 0);
    auto l = lines(kvtest::readFile(log));
    ASSERT_EQ(l.size(), 1u + kThreads * kLines);
    int counts[kThreads] = {};
    for (size_t i = 1; i < l.size(); ++i) {
        std::string m = messageOf(l[i]);
        ASSERT_EQ(m.substr(0, 1), "T") << l[i];
        int t = m[1] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads);
        std::string expect = "T" + std::to_string(t) + " " + std::string(100 + t * 20, static_cast<char>('a' + t)) + " END";
        ASSERT_EQ(m, expect);
        counts[t]++;
    }
    for (int c : counts) EXPECT_EQ(c, kLines);
}

// A size-limited log keeps only its last part, from a line start: an old
// file that is already too long is cut when it is opened, and the file is
// cut again whenever writing takes it past the limit.
TEST(Logger, SizeLimitKeepsTheLastLines) {
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt"), out = dir.file("out.txt");
    const size_t maxBytes = 64 * 1024, keepBytes = 32 * 1024;
    {
        std::ofstream old(log);
        for (int i = 0; i < 5000; ++i) old << "old line " << i << " of an earlier run\n";
    }
    size_t largest = 0;
    const std::string sizes = dir.file("sizes.txt");
    int rc = inChild(out, [&] {
        Logger::setSizeLimit(maxBytes, keepBytes);
        Logger::initialise(log);
        std::ofstream seen(sizes);
        seen << kvtest::readFile(log).size() << "\n";
        for (int i = 0; i < 3000; ++i) {
            Logger::errorf("new line %d", i);
            if (i % 100 == 0) seen << kvtest::readFile(log).size() << "\n";
        }
        return 0;
    });
    ASSERT_EQ(rc, 0);
    for (const std::string& s : lines(kvtest::readFile(sizes))) largest = std::max(largest, std::stoul(s));
    EXPECT_LE(largest, maxBytes);
    const std::string text = kvtest::readFile(log);
    EXPECT_LE(text.size(), maxBytes);
    EXPECT_GE(text.size(), keepBytes / 2);
    const auto fileLines = lines(text);
    ASSERT_FALSE(fileLines.empty());
    EXPECT_EQ(fileLines.front().front(), '[') << fileLines.front();
    EXPECT_NE(fileLines.back().find("new line 2999"), std::string::npos) << fileLines.back();
    EXPECT_EQ(text.find("old line"), std::string::npos);
    // Standard output is not cut.
    EXPECT_EQ(lines(kvtest::readFile(out)).size(), 3001u);
}

// Messages that end with their own line end (FFmpeg's do) or carry one
// inside still make exactly one line each: no empty lines in between.
TEST(Logger, EachMessageIsOneLine) {
    struct Case {
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"ends with LF\n", "ends with LF"},
        {"ends with CRLF\r\n", "ends with CRLF"},
        {"two line ends\n\n", "two line ends"},
        {"inner\nline end", "inner line end"},
    };
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt"), out = dir.file("out");
    int rc = inChild(out, [&] {
        Logger::initialise(log);
        for (const Case& c : cases) Logger::errorf("%s", c.message);
        for (const Case& c : cases) Logger::error(c.message);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    for (const std::string& text : {kvtest::readFile(log), kvtest::readFile(out)}) {
        auto l = lines(text);
        const size_t n = sizeof cases / sizeof cases[0];
        ASSERT_EQ(l.size(), 1 + 2 * n) << text;
        for (size_t i = 0; i < 2 * n; ++i) EXPECT_EQ(messageOf(l[1 + i]), cases[i % n].expected) << l[1 + i];
    }
}

// The log holds command-line addresses: a new file is its owner's alone,
// whatever the process's file-creation mask.
TEST(Logger, NewFileIsOwnerOnly) {
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt");
    int rc = inChild(dir.file("out"), [&] {
        ::umask(0);
        Logger::initialise(log);
        Logger::errorf("rtmp://user:secret@host/live");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(kvtest::readFile(log).find("secret"), std::string::npos);
}

// A flood of lines from several threads keeps the file within its limit:
// every line in it is whole, the newest are there, and a trimmed file stays
// its owner's alone.
TEST(Logger, FloodFromManyThreadsStaysWithinTheLimit) {
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt"), out = dir.file("out");
    const size_t kMax = 64 * 1024, kKeep = 32 * 1024;
    int rc = inChild(out, [&] {
        ::umask(0);
        Logger::setSizeLimit(kMax, kKeep);
        Logger::initialise(log);
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([t] {
                for (int i = 0; i < 2000; ++i) Logger::errorf("thread %d line %d of a flood", t, i);
            });
        for (auto& th : ts) th.join();
        Logger::errorf("after the flood");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    const std::string fileText = kvtest::readFile(log);
    EXPECT_LE(fileText.size(), kMax);
    EXPECT_GE(fileText.size(), kKeep / 2);
    auto l = lines(fileText);
    ASSERT_GT(l.size(), 2u);
    EXPECT_NE(l.back().find("after the flood"), std::string::npos) << l.back();
    for (size_t i = 0; i + 1 < l.size(); ++i) {
        ASSERT_EQ(l[i].front(), '[') << l[i];
        ASSERT_NE(l[i].find("of a flood"), std::string::npos) << l[i];
    }
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
