#include "base/StagedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Enough of the output's name to tell what a leftover was; short, so the
// hidden name stays far within the file system's 255-byte limit.
constexpr size_t kNameKept = 40;
constexpr size_t kSuffixKept = 16;

// At most `n` bytes of a UTF-8 text, never cutting a character in two.
std::string utf8Head(const std::string& text, size_t n)
{
    if (text.size() <= n) {
        return text;
    }
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    return text.substr(0, n);
}

// The process's file mode mask, read without changing it (other threads
// may be creating files meanwhile).
mode_t processUmask()
{
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask);
        }
    }
    return 022;
}

}  // namespace

bool StagedFile::fail(const std::string& what)
{
    error_ = what + ": " + std::strerror(errno);
    return false;
}

std::string StagedFile::hiddenName(const std::string& tail) const
{
    return folder_ + "/." + utf8Head(name_, kNameKept) + tail;
}

bool StagedFile::open(const std::string& target, bool unnamed)
{
    discard();
    target_ = target;
    // The output replaces the file a link points at, not the link.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
    }
    struct stat st {};
    keepMode_ = ::stat(target_.c_str(), &st) == 0;
    if (keepMode_) {
        mode_ = st.st_mode & 07777;
    }
    const size_t slash = target_.rfind('/');
    folder_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : target_.substr(0, slash));
    name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (unnamed) {
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            path_ = "/proc/self/fd/" + std::to_string(fd_);
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return fail("cannot write in " + folder_);
        }
    }
    // ".<name>.<random>.<extension>": the extension stays last.
    const size_t dot = name_.rfind('.');
    const std::string suffix =
        dot == std::string::npos || name_.size() - dot > kSuffixKept ? std::string() : name_.substr(dot);
    std::string pattern = hiddenName(".XXXXXX" + suffix);
    fd_ = ::mkostemps(&pattern[0], static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd_ < 0) {
        return fail("cannot write in " + folder_);
    }
    path_ = pattern;
    named_ = true;
    return true;
}

bool StagedFile::write(const void* data, size_t size)
{
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, at, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot write the output");
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool StagedFile::publish()
{
    struct stat st {};
    if (fd_ < 0) {
        errno = EBADF;
        return fail("no output");
    }
    if (::fsync(fd_) != 0 || ::fstat(fd_, &st) != 0) {
        return fail("the output could not be written whole");
    }
    if (st.st_size <= 0) {
        error_ = "the output is empty";
        return false;
    }
    // Only now: a writer may reopen the file by its path until it is done.
    setMode();
    if (named_) {
        if (::rename(path_.c_str(), target_.c_str()) != 0) {
            return fail("cannot put the output in place");
        }
        named_ = false;
        return true;
    }
    // A new output is linked in under its own name at once; an earlier one
    // is replaced in one step through a free hidden name.
    if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        return fail("cannot put the output in place");
    }
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[32];
        std::snprintf(tail, sizeof tail, ".%09u.part", static_cast<unsigned>(pick() % 1000000000u));
        const std::string name = hiddenName(tail);
        if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        if (::rename(name.c_str(), target_.c_str()) != 0) {
            const int why = errno;
            ::unlink(name.c_str());
            errno = why;
            break;
        }
        return true;
    }
    return fail("cannot put the output in place");
}

void StagedFile::discard()
{
    if (named_) {
        ::unlink(path_.c_str());
        named_ = false;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// A replaced output keeps its permissions; a new one gets the usual ones.
void StagedFile::setMode()
{
    if (!keepMode_) {
        mode_ = 0666 & ~processUmask();
    }
    ::fchmod(fd_, mode_);
}
