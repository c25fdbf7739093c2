// While one lives, no file of this process may grow: a write past a file's
// end fails (EFBIG) as on a full disk, while truncation still succeeds. It
// shows what a crash or a full disk between the truncation of a file and its
// new content would leave behind. Only for stretches where no other thread
// writes files.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace kvtest {

class FileGrowthLimit {
public:
    FileGrowthLimit() {
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit none = old;
        none.rlim_cur = 0;
        active = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FileGrowthLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileGrowthLimit(const FileGrowthLimit&) = delete;
    FileGrowthLimit& operator=(const FileGrowthLimit&) = delete;
    bool isActive() const { return active; }

private:
    rlimit old{};
    void (*oldHandler)(int) = SIG_DFL;
    bool active = false;
};

}  // namespace kvtest
