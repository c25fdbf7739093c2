// Process-wide log: each accepted line goes to standard output and to the
// log file, whole, whatever thread writes it. Qt-free so that the offline
// stitch library can link it too.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

typedef int32_t LogLevel;

enum : LogLevel {
    LOG_LEVEL_FATAL = 0,
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_WARN = 2,
    LOG_LEVEL_INFO = 3,
    LOG_LEVEL_DEBUG = 4,
};

#if defined(__GNUC__)
#define KV_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KV_PRINTF_LIKE(fmt, args)
#endif

class Logger {
public:
    static Logger& instance();

    static bool initialise(const std::string& path);
    static bool finalise();
    // Bounds the log file: once it holds more than maxBytes (also when it
    // is opened), only its last keepBytes, from a line start, are kept.
    // 0 lets it grow. Set before initialise.
    static void setSizeLimit(size_t maxBytes, size_t keepBytes);
    static void setLevel(const LogLevel& level);

    static bool fatal(const std::string& message);
    static bool error(const std::string& message);
    static bool warn(const std::string& message);
    static bool info(const std::string& message);
    static bool debug(const std::string& message);

    static bool fatalf(const char* format, ...) KV_PRINTF_LIKE(1, 2);
    static bool errorf(const char* format, ...) KV_PRINTF_LIKE(1, 2);
    static bool warnf(const char* format, ...) KV_PRINTF_LIKE(1, 2);
    static bool infof(const char* format, ...) KV_PRINTF_LIKE(1, 2);
    static bool debugf(const char* format, ...) KV_PRINTF_LIKE(1, 2);

    static bool writeLine(LogLevel level, const std::string& message);
    static std::string levelName(LogLevel level);

    static bool beginScope(const std::string& name);
    static std::string endScope();
    static std::string currentScope();
    static void dumpStack();

    // Longest line or message kept; the rest is cut.
    static constexpr size_t kMaxLine = 511;
    // A flood of lines (a broken medium, a stalled stream) must not fill
    // the disk: by default the file keeps its last 32 MiB of 64.
    static constexpr size_t kDefaultMaxSize = 64u << 20;
    static constexpr size_t kDefaultKeepSize = 32u << 20;

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger();
    ~Logger();

    static bool vwrite(LogLevel level, const char* format, va_list args);
    void writeRaw(const char* text, size_t len);
    void trimFileLocked();

    LogLevel level;
    bool initialised;
    std::string path;
    std::vector<std::string> scopes;
    std::ofstream file;
    size_t fileSize = 0;  // bytes in the file, counted while size-limited
    size_t maxSize = kDefaultMaxSize;
    size_t keepSize = kDefaultKeepSize;
    std::mutex lock;
};
