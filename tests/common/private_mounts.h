// A full disk and a file nobody may replace, made for real and seen by one
// process only: a small tmpfs, or a read-only bind, mounted in a mount
// namespace of that process's own. Nothing outside sees them, and they are
// gone with the last process in the namespace, even after a crash, so no
// test leaves a mount or an undeletable file behind. Mounting needs the
// right to (root); callers skip when it is missing.
#pragma once

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

// Gives the calling process a mount namespace of its own whose mounts do not
// reach the rest of the system. Call in a forked child before it starts any
// thread.
inline bool ownMountNamespace() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Mounts a tmpfs of `bytes` on the existing folder `dir`; `inodes` > 0 also
// bounds how many files and folders it holds, its own root included. Only
// in an own namespace.
inline bool mountSmallDisk(const std::string& dir, size_t bytes, size_t inodes = 0, bool readOnly = false) {
    // No allocation: this may run in a child forked from a threaded process.
    char options[64];
    if (inodes > 0)
        std::snprintf(options, sizeof options, "size=%zu,nr_inodes=%zu", bytes, inodes);
    else
        std::snprintf(options, sizeof options, "size=%zu", bytes);
    return ::mount("tmpfs", dir.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options) == 0;
}

// Binds the file at `path` over itself read-only: it reads as before, but it
// can be neither written, renamed, removed nor replaced (as an immutable file
// would). Only in an own namespace.
inline bool makeUnreplaceable(const std::string& path) {
    return ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Writes zeros into "filler" in `dir` until the disk refuses: true when it
// ran out of space (ENOSPC), so that a later write there fails the same way.
inline bool fillDisk(const std::string& dir) {
    char path[4096];
    if (std::snprintf(path, sizeof path, "%s/filler", dir.c_str()) >= int(sizeof path)) return false;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno == ENOSPC;
    static const char zeros[4096] = {};
    while (::write(fd, zeros, sizeof zeros) >= 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// For a test that must stay in its own namespace (it runs threads, or a
// window): a helper process makes the namespace and runs `setUp` in it (the
// mounts; it should allocate nothing, as the process may have threads), then
// holds it until this object goes. The test reaches the
// helper's view of a path through /proc/<helper>/root.
class PrivateMounts {
public:
    explicit PrivateMounts(const std::function<bool()>& setUp) {
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        helper = ::fork();
        if (helper == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            const char ok = ownMountNamespace() && setUp() ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            char byte;
            // Until the owner closes its end, or dies.
            while (ok && ::read(hold[0], &byte, 1) != 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        holdEnd = hold[1];
        char ok = 0;
        made = helper > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~PrivateMounts() {
        if (holdEnd >= 0) ::close(holdEnd);
        if (helper > 0) ::waitpid(helper, nullptr, 0);
    }
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // False when the system did not let the helper mount.
    bool isMade() const { return made; }
    // `path` as the helper sees it.
    std::string reach(const std::string& path) const { return "/proc/" + std::to_string(helper) + "/root" + path; }

private:
    pid_t helper = -1;
    int holdEnd = -1;
    bool made = false;
};

}  // namespace kvtest
