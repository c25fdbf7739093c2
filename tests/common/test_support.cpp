/*
 * Resolves the tests' folders from environment variables with built-in defaults, and wraps shell
 * commands and small file operations. Making the output folder, removing scratch folders and
 * looking up programs go through run(), with names passed through shellQuote() so that spaces or
 * quotes in them reach the command intact. mediaFile() builds on mediaDir(), so without the folder
 * it finds no file.
 */
#include "tests/common/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvtest {

namespace {
std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return (v && *v) ? std::string(v) : std::string(fallback);
}
bool isDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string mediaDir() {
    std::string d = envOr("KV_MEDIA_DIR", KV_MEDIA_DIR_DEFAULT);
    return isDir(d) ? d : std::string();
}

std::string mediaFile(const std::string& name) {
    std::string d = mediaDir();
    if (d.empty()) return {};
    std::string p = d + "/" + name;
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? p : std::string();
}

std::string fixtureDir() { return envOr("KV_FIXTURE_DIR", KV_FIXTURE_DIR_DEFAULT); }
std::string sourceDir() { return envOr("KV_SOURCE_DIR", KV_SOURCE_DIR_DEFAULT); }

std::string outputDir() {
    const std::string dir = envOr("KV_TEST_OUTPUT_DIR", KV_TEST_OUTPUT_DIR_DEFAULT);
    run("mkdir -p " + shellQuote(dir));
    return dir;
}

TempDir::TempDir() : TempDir(envOr("TMPDIR", "/tmp")) {}

TempDir::TempDir(const std::string& parent) {
    std::string tmpl = parent + "/kvtest.XXXXXX";
    // mkdtemp() replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        // ADD_FAILURE() does not leave the constructor, so path_ gets a usable folder; the
        // destructor recognises this value and does not delete the shared /tmp.
        path_ = "/tmp";
        return;
    }
    path_ = buf.data();
}

TempDir::~TempDir() {
    if (path_ != "/tmp" && !path_.empty()) run("rm -rf " + shellQuote(path_));
}

int run(const std::string& command, std::string* out) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    // Reads to the end even when `out` is null, so that the command can't block on a full pipe or
    // be killed by writing to a closed one.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        if (out) out->append(buf, n);
    }
    int st = ::pclose(p);
    if (st == -1) return -1;
    // An exit status of 3 gives 3; a shell killed by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

bool leakCheckerCrashed(const std::string& errorOutput) {
    return errorOutput.find("LeakSanitizer has encountered a fatal error") != std::string::npos &&
           errorOutput.find("ERROR: LeakSanitizer: detected memory leaks") == std::string::npos;
}

bool haveProgram(const std::string& name) {
    return run("command -v " + shellQuote(name) + " >/dev/null 2>&1") == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool nonEmptyFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

std::string shellQuote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'') r += "'\\''";
        else r += c;
    }
    r += "'";
    return r;
}

}  // namespace kvtest
