// A live stream server on the loopback address built from one-shot
// `ffmpeg -listen 1` runs. A real live server answers every client; a single
// ffmpeg run answers one. Here the public port stays open for the whole
// life of the object (so a client never meets a refused connect between two
// runs: it waits in the listen queue), and each accepted client gets a fresh
// ffmpeg serving on a private port, relayed byte for byte.
#pragma once

#include "tests/common/loopback.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

class LiveStreamServer {
public:
    // `ffmpegInput`: the ffmpeg arguments up to and including the output
    // format ("-f flv"); `scheme` "http" or "rtmp"; `path` like "/live.flv".
    // A non-empty `logName` keeps each run's standard error in
    // <output folder>/<logName>_<n>.log.
    LiveStreamServer(std::vector<std::string> ffmpegInput, std::string scheme, std::string path,
                     std::string logName = {})
        : input(std::move(ffmpegInput)), scheme(std::move(scheme)), path(std::move(path)),
          logName(std::move(logName)) {
        if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            stopPipe[0] = stopPipe[1] = -1;
            return;
        }
        listenFd = loopbackSocket(&port, 16);
        if (listenFd >= 0) acceptor = std::thread([this] { acceptLoop(); });
    }
    ~LiveStreamServer() {
        // A closed write end leaves the read end readable for every poll.
        if (stopPipe[1] >= 0) ::close(stopPipe[1]);
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            for (int fd : openSockets) ::shutdown(fd, SHUT_RDWR);  // wakes blocked sends
        }
        if (acceptor.joinable()) acceptor.join();
        for (std::thread& t : sessions) t.join();
        if (listenFd >= 0) ::close(listenFd);
        if (stopPipe[0] >= 0) ::close(stopPipe[0]);
    }
    LiveStreamServer(const LiveStreamServer&) = delete;
    LiveStreamServer& operator=(const LiveStreamServer&) = delete;

    bool ok() const { return listenFd >= 0; }
    std::string url() const { return urlFor(port); }
    // Clients accepted so far, and those that received stream bytes.
    int clients() const { return accepted.load(); }
    int clientsServed() const { return served.load(); }

private:
    std::string urlFor(int p) const { return scheme + "://127.0.0.1:" + std::to_string(p) + path; }
    bool stopRequested() const {
        pollfd p{stopPipe[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int n = ++accepted;
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                ::close(client);
                return;
            }
            openSockets.push_back(client);
            sessions.emplace_back([this, client, n] { serve(client, n); });
        }
    }

    // Starts ffmpeg serving on `privatePort`; its standard error goes to the
    // log file or nowhere. It dies with this thread should the test crash.
    pid_t spawn(int privatePort, int n) const {
        std::vector<std::string> args = input;
        args.push_back("-listen");
        args.push_back("1");
        args.push_back(urlFor(privatePort));
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const std::string log =
            logName.empty() ? std::string("/dev/null") : outputDir() + "/" + logName + "_" + std::to_string(n) + ".log";
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) ::dup2(in, 0);
        if (out >= 0) ::dup2(out, 1);
        if (err >= 0) ::dup2(err, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    // Connects to the ffmpeg run once it listens; -1 when it ended first.
    int connectUpstream(int privatePort, pid_t pid, bool* reaped) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(privatePort));
        int connected = -1;
        waitFor([&] {
            if (stopRequested()) return true;
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return true;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                connected = fd;
                return true;
            }
            ::close(fd);
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                *reaped = true;
                return true;
            }
            return false;
        });
        return connected;
    }

    static bool sendAll(int fd, const char* data, ssize_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= n;
        }
        return true;
    }

    void serve(int client, int n) {
        // The private port is one the system gave out a moment ago: should
        // another program take it before ffmpeg binds it, ffmpeg ends at
        // once and the run starts again on a fresh one.
        pid_t pid = -1;
        bool reaped = false;
        int upstream = -1;
        for (int attempt = 0; attempt < 5 && upstream < 0 && !stopRequested(); ++attempt) {
            const int privatePort = unusedLoopbackPort();
            pid = privatePort > 0 ? spawn(privatePort, n) : -1;
            reaped = false;
            upstream = pid > 0 ? connectUpstream(privatePort, pid, &reaped) : -1;
            if (upstream < 0 && !reaped) break;
        }
        if (upstream >= 0) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                openSockets.push_back(upstream);
                if (stopping) ::shutdown(upstream, SHUT_RDWR);
            }
            relay(client, upstream);
            forget(upstream);
        }
        forget(client);
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    void relay(int client, int upstream) {
        std::vector<char> buffer(64 * 1024);
        bool counted = false;
        for (;;) {
            pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) continue;
            if (fds[2].revents) return;
            for (int side = 0; side < 2; ++side) {
                if (!fds[side].revents) continue;
                const int from = fds[side].fd;
                const int to = side == 0 ? upstream : client;
                const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
                if (got <= 0 || !sendAll(to, buffer.data(), got)) return;
                if (side == 1 && !counted) {
                    counted = true;
                    ++served;
                }
            }
        }
    }

    void forget(int fd) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            openSockets.erase(std::remove(openSockets.begin(), openSockets.end(), fd), openSockets.end());
        }
        ::close(fd);
    }

    const std::vector<std::string> input;
    const std::string scheme, path, logName;
    int stopPipe[2] = {-1, -1};
    int listenFd = -1;
    int port = 0;
    std::atomic<int> accepted{0}, served{0};
    std::thread acceptor;
    std::mutex mutex;  // guards the three below
    bool stopping = false;
    std::vector<int> openSockets;
    std::vector<std::thread> sessions;
};

}  // namespace kvtest
