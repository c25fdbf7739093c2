// Program entry. Opens the per-user folder and the log; the rest of start-up
// joins as the window and engine are built.
#include "Logger.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {
bool makeDir(const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0 || errno == EEXIST; }
}  // namespace

int main(int argc, char** argv) {
    const char* home = std::getenv("HOME");
    std::string base = std::string(home ? home : ".") + "/AppData/Local/KavoPlay/";
    std::string p;
    for (const char* part : {"AppData", "Local", "KavoPlay"}) {
        p += (p.empty() ? std::string(home ? home : ".") : std::string()) + "/" + part;
        if (!makeDir(p)) {
            std::fprintf(stderr, "KavoPlay: cannot create %s\n", p.c_str());
            return -1;
        }
    }
    makeDir(base + "Logs");
    makeDir(base + "Dump");

    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tmv;
    localtime_r(&now, &tmv);
    std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M_%S", &tmv);
    Logger::initialise(base + "Logs/log_" + stamp + ".txt");
    LogLevel level = LOG_LEVEL_ERROR;
    Logger::setLevel(level);

    Logger::errorf("RightKey Open Application:%s", argc > 1 ? argv[1] : "");
    return 0;
}
