/*
 * Writes time-stamped lines to stdout and, once initialise has opened it, to a log file, all
 * through one shared object. The level functions lead to writeLine, which filters by level, takes
 * the lock and builds the line; writeRaw outputs it, counts the bytes and has the file trimmed
 * when it passes the limit. The mutex is not recursive, so code that holds it must call writeRaw,
 * not writeLine. Scope names form one stack shared by the threads.
 */
#include "base/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

namespace {
// "%X %x" is 17 bytes in the C locale but far longer in some locales
// (en_US gives "12:00:00 AM 01/02/2026"); leave plenty of room.
constexpr size_t kStampSize = 128;

// Lines can carry addresses with credentials in them: the file is created
// readable by its owner only. An existing file keeps its mode.
void createOwnerOnly(const std::string& path) {
    // A file stream cannot set permissions, so the file is made here before the stream opens it.
    // Without O_TRUNC, existing content stays.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// A message is one line: its trailing line ends go, inner ones become blanks.
void flattenLineEnds(char* text, size_t& len) {
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
    // Each character is replaced on its own, so "a\r\nb" becomes "a", two blanks and "b", and the
    // length stays the same.
    for (size_t i = 0; i < len; ++i)
        if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
}
}  // namespace

Logger::Logger() : level(LOG_LEVEL_INFO), initialised(false) {}

Logger::~Logger() {
    if (initialised) {
        // writeLine takes the lock itself, so the guard has to come after this call.
        writeLine(LOG_LEVEL_INFO, "LOG FINALISED");
        std::lock_guard<std::mutex> g(lock);
        file.close();
    }
}

Logger& Logger::instance() {
    static Logger logger;  // thread-safe one-time construction
    return logger;
}

// The first call decides the file; later ones return false and change nothing. True does not mean
// the file could be opened: if it could not, lines go to stdout alone.
bool Logger::initialise(const std::string& path) {
    Logger& l = instance();
    {
        std::lock_guard<std::mutex> g(l.lock);
        if (l.initialised) return false;
        l.path = path;
        createOwnerOnly(path);
        l.file.open(path, std::ios::out | std::ios::app);
        if (l.file.is_open()) l.file.clear();
        struct stat st {};
        // Content from earlier runs counts towards the limit, so an oversized log is trimmed
        // before the first new line.
        l.fileSize = ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
        if (l.maxSize > 0 && l.fileSize > l.maxSize) l.trimFileLocked();
        l.initialised = true;
    }
    infof("LOG INITIALISED");
    return true;
}

// Logs its last line before taking the lock, as writeLine needs it too. Later messages still reach
// stdout, because writeRaw skips a closed file.
bool Logger::finalise() {
    Logger& l = instance();
    if (!l.initialised) return false;
    infof("LOG FINALISED");
    std::lock_guard<std::mutex> g(l.lock);
    l.file.close();
    return true;
}

void Logger::setLevel(const LogLevel& level) { instance().level = level; }

// A maxBytes of 0 turns trimming off. keepBytes is capped at the limit, since a larger tail would
// leave the file over it after a trim. A new limit takes effect at the next written line or at
// initialise.
void Logger::setSizeLimit(size_t maxBytes, size_t keepBytes) {
    Logger& l = instance();
    std::lock_guard<std::mutex> g(l.lock);
    l.maxSize = maxBytes;
    l.keepSize = keepBytes < maxBytes ? keepBytes : maxBytes;
}

// Keeps the file's last keepSize bytes from the first whole line in them:
// the tail is copied to a temporary file that then replaces the log.
void Logger::trimFileLocked() {
    // The caller holds the lock. Closing flushes the stream, so the tail read below is complete.
    file.close();
    std::string tail;
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // With a 1000-byte file and keepSize 400, reading starts at byte 600; a file no larger
        // than keepSize is kept whole.
        const std::streamoff from = size > static_cast<std::streamoff>(keepSize) ? size - keepSize : 0;
        in.seekg(from);
        tail.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (from > 0) {
            // The cut usually falls inside a line, so everything up to the first line end is
            // dropped. A tail with no line end is dropped entirely.
            const size_t nl = tail.find('\n');
            tail.erase(0, nl == std::string::npos ? tail.size() : nl + 1);
        }
    }
    const std::string temp = path + ".trim";
    bool replaced = false;
    {
        // A leftover temporary file would keep its old mode, since createOwnerOnly does not change
        // an existing file.
        std::remove(temp.c_str());
        createOwnerOnly(temp);  // the copy replaces the log: same owner-only mode
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
        replaced = out.good();
    }
    // Both names are in one folder, so rename swaps the file in a single step and the log path
    // never points to a half-written copy.
    replaced = replaced && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!replaced) {
        std::remove(temp.c_str());
        // Cannot rewrite it: start it again rather than let it grow.
        file.open(path, std::ios::out | std::ios::trunc);
        fileSize = 0;
    } else {
        file.open(path, std::ios::out | std::ios::app);
        fileSize = tail.size();
    }
    if (file.is_open()) file.clear();
}

bool Logger::fatal(const std::string& m) { return writeLine(LOG_LEVEL_FATAL, m); }
bool Logger::error(const std::string& m) { return writeLine(LOG_LEVEL_ERROR, m); }
bool Logger::warn(const std::string& m) { return writeLine(LOG_LEVEL_WARN, m); }
bool Logger::info(const std::string& m) { return writeLine(LOG_LEVEL_INFO, m); }
bool Logger::debug(const std::string& m) { return writeLine(LOG_LEVEL_DEBUG, m); }

// Text beyond kMaxLine is cut here, before the stamp is added. A formatting error still logs a
// line, with an empty message.
bool Logger::vwrite(LogLevel level, const char* format, va_list args) {
    char buf[kMaxLine + 1];
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    if (n < 0) buf[0] = '\0';
    return writeLine(level, std::string(buf));
}

// Variable arguments cannot be passed on directly, so each function opens its own va_list and
// hands it to vwrite.
#define KV_LOGGER_FORMATTED(fn, lvl)                \
    bool Logger::fn(const char* format, ...) {      \
        va_list args;                               \
        va_start(args, format);                     \
        bool r = vwrite(lvl, format, args);         \
        va_end(args);                               \
        return r;                                   \
    }
KV_LOGGER_FORMATTED(fatalf, LOG_LEVEL_FATAL)
KV_LOGGER_FORMATTED(errorf, LOG_LEVEL_ERROR)
KV_LOGGER_FORMATTED(warnf, LOG_LEVEL_WARN)
KV_LOGGER_FORMATTED(infof, LOG_LEVEL_INFO)
KV_LOGGER_FORMATTED(debugf, LOG_LEVEL_DEBUG)
#undef KV_LOGGER_FORMATTED

static const char* levelNameC(LogLevel level) {
    // The names are padded to five characters so that the messages line up.
    switch (level) {
    case LOG_LEVEL_FATAL: return "FATAL";
    case LOG_LEVEL_ERROR: return "ERROR";
    case LOG_LEVEL_WARN: return "WARN ";
    case LOG_LEVEL_INFO: return "INFO ";
    case LOG_LEVEL_DEBUG: return "DEBUG";
    default: return "UNKWN";
    }
}

std::string Logger::levelName(LogLevel level) { return levelNameC(level); }

// The caller holds the lock. Both outputs are flushed after each line, so the last messages before
// a crash are not left in a buffer.
void Logger::writeRaw(const char* text, size_t len) {
    std::fwrite(text, 1, len, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (file.is_open()) {
        file.write(text, static_cast<std::streamsize>(len));
        file.put('\n');
        file.flush();
        fileSize += len + 1;
        // The line that crosses the limit is already in the file, so it is part of the tail that
        // trimming works on.
        if (maxSize > 0 && fileSize > maxSize) trimFileLocked();
    }
}

bool Logger::writeLine(LogLevel level, const std::string& message) {
    Logger& l = instance();
    // Levels that compare greater than the set one are dropped before the lock is taken; false
    // tells the caller so.
    if (level > l.level) return false;

    std::lock_guard<std::mutex> g(l.lock);
    char stamp[kStampSize];
    std::time_t now = std::time(nullptr);
    std::tm tmv;
    localtime_r(&now, &tmv);
    // strftime returns 0 when the stamp does not fit and leaves the buffer undefined, so it is
    // emptied.
    if (std::strftime(stamp, sizeof stamp, "%X %x", &tmv) == 0) stamp[0] = '\0';

    char line[kMaxLine + 1];
    int n = std::snprintf(line, sizeof line, "[%s] %s - %s", stamp, levelNameC(level), message.c_str());
    // snprintf returns the length it wanted, not what it stored: with a kMaxLine of 100 and a
    // result of 250, len must be 100 to stay inside the buffer.
    size_t len = n < 0 ? 0 : (static_cast<size_t>(n) > kMaxLine ? kMaxLine : static_cast<size_t>(n));
    flattenLineEnds(line, len);
    l.writeRaw(line, len);
    return true;
}

// The scope is recorded even when the level hides its BEGIN line. An empty name is refused, and a
// matching endScope would then remove the enclosing scope.
bool Logger::beginScope(const std::string& name) {
    if (name.empty()) return false;
    writeLine(LOG_LEVEL_DEBUG, name + " BEGIN");
    Logger& l = instance();
    std::lock_guard<std::mutex> g(l.lock);
    l.scopes.push_back(name);
    return true;
}

// Takes the name off the stack under the lock and releases it before writeLine locks again. With
// no open scope it returns an empty string and logs nothing.
std::string Logger::endScope() {
    Logger& l = instance();
    std::string name;
    {
        std::lock_guard<std::mutex> g(l.lock);
        if (l.scopes.empty()) return std::string();
        name = l.scopes.back();
        l.scopes.pop_back();
    }
    writeLine(LOG_LEVEL_DEBUG, name + " END");
    return name;
}

std::string Logger::currentScope() {
    Logger& l = instance();
    std::lock_guard<std::mutex> g(l.lock);
    return l.scopes.empty() ? std::string() : l.scopes.back();
}

// Lists the open scopes, innermost first, whatever the level. It uses writeRaw because the lock is
// held and writeLine would turn the line ends into blanks.
void Logger::dumpStack() {
    Logger& l = instance();
    std::lock_guard<std::mutex> g(l.lock);
    std::string text = "---Stack Trace---\n";
    for (auto it = l.scopes.rbegin(); it != l.scopes.rend(); ++it) text += "| " + *it + "\n";
    text += "-----------------";
    size_t len = text.size() > kMaxLine ? kMaxLine : text.size();
    l.writeRaw(text.data(), len);
}
