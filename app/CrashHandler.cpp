/*
 * Turns a fatal signal or an uncaught exception into a text report on disk, followed by a second
 * run of the program as helper. installCrashHandler does the work a signal handler must not do
 * (environment, paths, time zone, loading the unwinder) and leaves the results in fixed global
 * buffers. When a signal comes, onCrash lets one thread through, which builds the dump path,
 * writes the report, runs the helper and ends the process. Code reached from onCrash must not
 * allocate, lock or use stdio, so Text formats into buffers on the handler's stack.
 */
#include "app/CrashHandler.h"

#include "platform/kv_userpaths.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

extern char** environ;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Has to hold the handler's path buffer, report text and 4096-byte copy buffer as well as the
// frames of backtrace().
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kHelperWaitSeconds = 30;

char g_dumpDir[PATH_MAX];  // empty when it did not fit
char g_exePath[PATH_MAX];
// Goes to the helper as argv[2]; an empty argument until setCrashLocale has run.
char g_locale[64];
long g_utcOffset = 0;  // seconds east of UTC, taken at install
// Points to a string literal, so the handler can read it without a copy. Null for a plain signal,
// and the report then has no reason line.
const char* volatile g_reason = nullptr;
// 0 while no crash is being handled, then the kernel id of the first crashing thread. It is not
// reset, as the process ends from there.
std::atomic<long> g_handlingThread{0};

// ---- async-signal-safe text building -------------------------------------

struct Text {
    char* buf;
    size_t cap;
    size_t len = 0;
    bool overflow = false;
    void add(const char* s) {
        while (*s) put(*s++);
    }
    void put(char c) {
        // One byte is held back for the terminator: with cap 4, three characters fit.
        if (len + 1 < cap) {
            buf[len++] = c;
            buf[len] = '\0';
        } else {
            overflow = true;
        }
    }
    // Digits come out lowest first, so they are collected in tmp and written backwards. The
    // do-while makes 0 print as "0", and width pads with zeros: num(7, 2) gives "07".
    void num(unsigned long v, int width = 0) {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = n; i < width; ++i) put('0');
        while (n) put(tmp[--n]);
    }
    void hex(uintptr_t v) {
        add("0x");
        char tmp[2 * sizeof v];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        while (n) put(tmp[--n]);
    }
};

// write() may take part of the data, so the rest is sent again. Errors other than EINTR end the
// attempt silently, as a handler has nobody to tell.
void writeAll(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}
void writeText(int fd, const Text& t) { writeAll(fd, t.buf, t.len); }

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long z, long* y, unsigned* m, unsigned* d) {
    // Counts from 1 March of year 0, which puts the leap day at the end of a year. Day 0 becomes
    // 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, month index 10,
    // hence 1 January 1970.
    z += 719468;
    // An era is 400 years or 146097 days. The subtraction rounds negative days down instead of
    // towards zero.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = long(yoe) + era * 400 + (*m <= 2);
}

// Dump folder + "/" + "yyyyMMdd_hhmmss.dmp", local time at the crash.
bool dumpPath(Text& out) {
    if (!g_dumpDir[0]) return false;
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The stored offset stands in for localtime_r, which may take locks or read time zone files.
    const long local = long(ts.tv_sec) + g_utcOffset;
    long days = local / 86400, secs = local % 86400;
    // Division rounds towards zero, so -1 gives day 0 and second -1; this makes it day -1, second
    // 86399 (23:59:59).
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    out.add(g_dumpDir);
    out.put('/');
    out.num(unsigned(y), 4);
    out.num(m, 2);
    out.num(d, 2);
    out.put('_');
    out.num(unsigned(secs / 3600), 2);
    out.num(unsigned(secs / 60 % 60), 2);
    out.num(unsigned(secs % 60), 2);
    out.add(".dmp");
    // A cut path would name another file, so an overflow means no report.
    return !out.overflow;
}

// Reads until end of file instead of asking for the size, because files under /proc report a size
// of 0.
void copyFile(int fd, const char* path) {
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        writeAll(fd, buf, size_t(n));
    }
    ::close(in);
}

void writeReport(const char* path, int sig, const siginfo_t* info, long tid) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[512];
    Text t{line, sizeof line};
    t.add("KavoPlay crash report\nsignal: ");
    t.num(unsigned(sig));
    t.add(" (");
    t.add(signalName(sig));
    t.add(")\n");
    if (g_reason) {
        t.add("reason: ");
        t.add(g_reason);
        t.put('\n');
    }
    if (info) {
        t.add("code: ");
        t.num(unsigned(info->si_code));
        t.add("\nfault address: ");
        t.hex(uintptr_t(info->si_addr));
        t.put('\n');
    }
    t.add("thread: ");
    t.num(unsigned(tid));
    t.add("\nprocess: ");
    t.num(unsigned(::getpid()));
    t.add("\n\nbacktrace:\n");
    // The header goes out before the stack is walked, so it is kept if unwinding a damaged stack
    // faults again.
    writeText(fd, t);
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);
    static const char maps[] = "\nmemory map:\n";
    writeAll(fd, maps, sizeof maps - 1);
    copyFile(fd, "/proc/self/maps");
    ::close(fd);
}

// Re-executes the program in crash-helper mode and waits a bounded time for it,
// so the screenshot shows the desktop while this process is still on it.
void runHelper() {
    if (!g_exePath[0]) return;
    // Must stay equal to kCrashHelperArgument, which isCrashHelperInvocation compares with. It is
    // a local array because execve takes non-const strings.
    char arg[] = "--kavoplay-crash-helper";
    char* argv[] = {g_exePath, arg, g_locale, nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        ::execve(g_exePath, argv, environ);
        ::_exit(127);
    }
    for (int i = 0; i < kHelperWaitSeconds * 10; ++i) {
        int status;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // Ends the wait when the helper has exited, also with 127 after a failed execve, or cannot
        // be waited for. After 300 naps of 100 ms the helper is left running and this process
        // ends.
        if (r == pid || (r < 0 && errno != EINTR)) return;
        struct timespec nap{0, 100 * 1000 * 1000};
        ::nanosleep(&nap, nullptr);
    }
}

void onCrash(int sig, siginfo_t* info, void*) {
    const long tid = long(::syscall(SYS_gettid));
    long expected = 0;
    // On failure the exchange stores the owning thread's id in expected, which tells a nested
    // fault from a crash in a second thread.
    if (!g_handlingThread.compare_exchange_strong(expected, tid)) {
        // A fault inside the handler itself ends at once; another thread
        // waits for the first report to finish and the process to end.
        if (expected == tid) ::_exit(128 + sig);
        for (;;) ::pause();
    }
    char pathBuf[PATH_MAX];
    Text path{pathBuf, sizeof pathBuf};
    // The report is finished before the helper starts, so the helper's search for the newest dump
    // can find it. Without a usable path the helper still runs.
    if (dumpPath(path)) writeReport(pathBuf, sig, info, tid);
    runHelper();
    ::_exit(128 + sig);
}

// The reason is set before raise, because onCrash runs inside that call and does not return.
[[noreturn]] void onTerminate() {
    g_reason = "std::terminate (uncaught exception)";
    ::raise(SIGABRT);
    ::_exit(128 + SIGABRT);
}

// Stores a followed by b whole or not at all: if they and the terminator do not fit, dst becomes
// empty, which its readers can test. A 64-byte buffer takes 63 characters.
void copyInto(char* dst, size_t cap, const char* a, const char* b) {
    const size_t la = std::strlen(a), lb = std::strlen(b);
    if (la + lb + 1 > cap) {
        dst[0] = '\0';
        return;
    }
    std::memcpy(dst, a, la);
    std::memcpy(dst + la, b, lb + 1);
}

}  // namespace

void setCrashLocale(const char* locale) {
    copyInto(g_locale, sizeof g_locale, locale ? locale : "", "");
}

void installCrashHandler() {
    const char* home = std::getenv("HOME");
    const std::string dumpDir = kvplatform::userFolderBelow(home ? home : "", kvplatform::UserFolder::Dump);
    copyInto(g_dumpDir, sizeof g_dumpDir, dumpDir.c_str(), "");
    // readlink writes no terminator, so one byte is kept for it; a failure leaves the path empty
    // and runHelper then does nothing.
    const ssize_t n = ::readlink("/proc/self/exe", g_exePath, sizeof g_exePath - 1);
    g_exePath[n > 0 ? n : 0] = '\0';

    const time_t now = ::time(nullptr);
    struct tm tmv;
    if (::localtime_r(&now, &tmv)) g_utcOffset = tmv.tm_gmtoff;

    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* warm[2];
    (void)::backtrace(warm, 2);

    // A stack overflow leaves no room to run a handler on the normal stack. This one is registered
    // for the calling thread and is not freed, since the handler may need it until the end.
    static char* altStack = static_cast<char*>(std::malloc(kAltStackSize));
    if (altStack) {
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = kAltStackSize;
        ::sigaltstack(&ss, nullptr);
    }
    struct sigaction sa {};
    sa.sa_sigaction = onCrash;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // An empty mask leaves the other crash signals open, so a different fault inside the handler
    // reaches onCrash again and ends the process there.
    sigemptyset(&sa.sa_mask);
    // The handlers go in after the buffers are filled, so a crash from here on finds them ready.
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
    std::set_terminate(onTerminate);
}

bool isCrashHelperInvocation(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], kCrashHelperArgument) == 0;
}
