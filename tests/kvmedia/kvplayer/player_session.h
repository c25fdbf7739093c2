// Shared by the player tests: a decoder handle whose callbacks record every
// picture and message, a quiet sink for the core's status lines, loopback
// servers started and stopped by the test, and a count of live threads.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvmedia/kvplayer/kvFfDecoder.h"
#include "kvmedia/kvplayer/kvplayer.h"
#include "kvmedia/kvsdl/kvprint.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

extern char **environ;

namespace kvplayertest {

using Clock = std::chrono::steady_clock;

// Keeps the core's printed lines; tests look for exact texts in them.
struct PrintLog {
    std::mutex mutex;
    std::vector<std::string> lines;

    static PrintLog &get()
    {
        static PrintLog log;
        return log;
    }
    static void sink(void *opaque, const char *text)
    {
        PrintLog *self = static_cast<PrintLog *>(opaque);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->lines.size() < 200000)
            self->lines.emplace_back(text);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }
    int count(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto &line : lines)
            n += line == text;
        return n;
    }
    bool containsPart(const std::string &part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// Process-wide set-up once per test program: FFmpeg through the wrapper,
// printed lines captured, only errors logged.
inline void globalSetUp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        kv_print_set_sink(PrintLog::sink, &PrintLog::get());
        kvFfDecoder_globalInit();
        kvFfDecoder_setLogLevel(6);
    });
}

struct Msg {
    int what, p1, p2;
};

// How many of `msgs` are `what`.
inline int countOf(const std::vector<Msg> &msgs, int what)
{
    int n = 0;
    for (const auto &m : msgs)
        n += m.what == what;
    return n;
}

// Whether `msgs` hold `what` with first parameter `p1`.
inline bool holds(const std::vector<Msg> &msgs, int what, int p1)
{
    for (const auto &m : msgs)
        if (m.what == what && m.p1 == p1)
            return true;
    return false;
}

// One decoder handle and what its callbacks saw.
class Session {
public:
    explicit Session(const char *codec = nullptr)
    {
        globalSetUp();
        dec = kvFfDecoder_create();
        EXPECT_NE(dec, nullptr);
        kvFfDecoderCallbacks cbs;
        cbs.frame_callback = &Session::onFrame;
        cbs.message_callback = &Session::onMessage;
        EXPECT_EQ(kvFfDecoder_setCallbacks(dec, this, &cbs), 0);
        if (codec)
            kvFfDecoder_setVideoCodecName(dec, codec);
    }
    ~Session() { release(); }

    void release()
    {
        if (dec)
            kvFfDecoder_release(dec);
        dec = nullptr;
    }

    static int onFrame(void *opaque, kvFfDecoderFrame *frame)
    {
        Session *s = static_cast<Session *>(opaque);
        int index = -1;
        if (frame->format == KV_FRAME_FORMAT_YUV420P && frame->pixels[0] && frame->width > 0) {
            // The fixture's luma is 16 + 2 x picture number.
            int y = frame->pixels[0][(frame->height / 2) * frame->linesizes[0] + frame->width / 2];
            index = (y - 16 + 1) / 2;
        }
        bool first;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            first = s->frames.empty();
        }
        // A host that takes long to put its first picture on screen.
        if (first && s->firstFrameHoldMs > 0) {
            const auto hold = std::chrono::milliseconds(s->firstFrameHoldMs);
            std::this_thread::sleep_for(hold);  // real time: on purpose, a slow host is the scenario, not a wait
        }
        int position = s->readPositionInFrames ? kvFfDecoder_getCurrentPosition(s->dec) : -1;
        std::lock_guard<std::mutex> lock(s->mutex);
        s->frames.push_back(index);
        s->positions.push_back(position);
        s->lastFrame = *frame;
        s->cond.notify_all();
        return 0;
    }

    static void onMessage(void *opaque, int what, int p1, int p2)
    {
        Session *s = static_cast<Session *>(opaque);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->msgs.push_back({ what, p1, p2 });
        s->cond.notify_all();
    }

    // Waits until `what` was forwarded `times` times; false on time-out.
    bool waitMsg(int what, double seconds, int times = 1)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return countOf(msgs, what) >= times; });
    }
    bool waitFrames(size_t count, double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return frames.size() >= count; });
    }
    std::vector<int> frameIndices()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    std::vector<Msg> messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return msgs;
    }
    int countMsg(int what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return countOf(msgs, what);
    }
    // Index of the first message `what` in arrival order, -1 when none.
    int firstIndexOf(int what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < msgs.size(); i++)
            if (msgs[i].what == what)
                return (int)i;
        return -1;
    }

    kvFfDecoder *dec = nullptr;
    bool readPositionInFrames = false;
    int firstFrameHoldMs = 0;
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<int> frames;
    std::vector<int> positions;
    std::vector<Msg> msgs;
    kvFfDecoderFrame lastFrame{};
};

inline std::string fixture(const std::string &name)
{
    return kvtest::fixtureDir() + "/kvffdecoder/" + name;
}

inline int threadCount()
{
    int n = 0;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (struct dirent *e = readdir(dir))
        n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

// Waits for the thread count to come back to `baseline`; the count then.
inline int settleThreads(int baseline)
{
    int n = threadCount();
    kvtest::waitFor([&] { return (n = threadCount()) <= baseline; });
    return n;
}

inline int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = -1;
    if (bind(fd, (sockaddr *)&addr, sizeof(addr)) == 0 && getsockname(fd, (sockaddr *)&addr, &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// True once process `pid` listens on 127.0.0.1:port: the kernel's table
// gives the listening socket's inode, and the process must hold that socket.
// Read from /proc, so the server's single accept is not used up, and a
// listener of another program that took the port first does not count.
inline bool listening(int port, pid_t pid)
{
    char want[32];
    snprintf(want, sizeof(want), "0100007F:%04X", port);
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::vector<std::string> inodes;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (local == want && state == "0A")
            inodes.push_back("socket:[" + inode + "]");
    }
    if (inodes.empty())
        return false;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(fdDir.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (struct dirent *e = readdir(dir)) {
        char target[64] = {};
        const std::string link = fdDir + "/" + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::find(inodes.begin(), inodes.end(), std::string(target, size_t(n))) != inodes.end()) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// An outside server process on loopback, killed by the destructor.
class Server {
public:
    explicit Server(const std::vector<std::string> &argv)
    {
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Server() { stop(); }

    // False when the process ended first (its port may have been taken by
    // another program between the test's choice and the server's bind).
    bool waitListening(int port)
    {
        bool ended = false;
        kvtest::waitFor([&] {
            if (pid <= 0)
                return true;
            if (listening(port, pid))
                return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                ended = true;
                return true;
            }
            return false;
        });
        return !ended && pid > 0 && listening(port, pid);
    }
    void signal(int sig)
    {
        if (pid > 0)
            kill(pid, sig);
    }
    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    pid_t pid = -1;
};

// ffmpeg in listen mode streaming the fixture at its own pace, with the
// camera's container tags; `loop` repeats the fixture for the whole 20 s.
inline std::vector<std::string> ffmpegListen(const std::string &input, const std::string &url, const std::string &format,
                                             bool loop = false)
{
    std::vector<std::string> argv = { "ffmpeg", "-hide_banner", "-loglevel", "error", "-re" };
    if (loop)
        argv.insert(argv.end(), { "-stream_loop", "-1" });
    argv.insert(argv.end(), { "-i", input, "-c", "copy", "-metadata", "lens_param=6_1_2_3_4.5", "-metadata",
                              "device_sn=KV123456", "-metadata", "cdn_ip=127.0.0.1", "-f", format, "-listen", "1",
                              "-t", "20", url });
    return argv;
}

}  // namespace kvplayertest
