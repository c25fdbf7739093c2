// An output written where nobody sees it and put at its path only when it
// is whole: an unnamed file in the output's folder, which vanishes with the
// process however it ends; where the file system has no unnamed files, a
// short hidden name beside the output. A failed, stopped or killed writer
// leaves the path as it was.
#pragma once

#include <sys/types.h>

#include <string>

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // `unnamed` false takes the hidden name at once (for a writer that
    // needs a name with the output's extension). False with error() set.
    bool open(const std::string& target, bool unnamed = true);
    // What the writer writes to ("/proc/self/fd/N" for an unnamed file).
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // True while the file has a hidden name that must go if the run fails.
    bool named() const { return named_; }
    // Writes all of `size` bytes at the file's current end.
    bool write(const void* data, size_t size);
    // Every byte on disk, then at the output path (replacing what was there).
    bool publish();
    // Closes the file; a hidden name is removed.
    void discard();
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& what);
    std::string hiddenName(const std::string& tail) const;
    void setMode();

    std::string target_, folder_, name_, path_, error_;
    int fd_ = -1;
    bool named_ = false;
    bool keepMode_ = false;
    mode_t mode_ = 0;
};
