// In-memory files for fuzz targets whose code under test takes paths: the
// input lives in a memory file descriptor (read back through /proc), and
// files the code writes go to a private folder on the shared-memory file
// system, removed at exit. Nothing touches the disk, so a run costs no more
// than the parsing itself, and nothing is left behind.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvfuzz {

class MemoryInput {
public:
    explicit MemoryInput(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    // Replaces the content with `data`; the path then reads exactly those bytes.
    void set(const uint8_t* data, size_t size) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, off_t(done));
            if (n <= 0) std::abort();
            done += size_t(n);
        }
    }
    const char* path() const { return path_.c_str(); }

private:
    int fd_;
    std::string path_;
};

// A folder of its own under /dev/shm for outputs that are written beside
// their final name and renamed. Removed, with what is left in it, at exit.
inline const std::string& memoryFolder() {
    static const std::string dir = [] {
        std::string pattern = "/dev/shm/kv_fuzz_XXXXXX";
        if (!::mkdtemp(&pattern[0])) {
            std::perror("mkdtemp /dev/shm");
            std::abort();
        }
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            if (DIR* d = ::opendir(removeAtExit.c_str())) {
                while (dirent* e = ::readdir(d))
                    if (e->d_name[0] != '.') ::unlinkat(::dirfd(d), e->d_name, 0);
                ::closedir(d);
            }
            ::rmdir(removeAtExit.c_str());
        });
        return pattern;
    }();
    return dir;
}

}  // namespace kvfuzz
