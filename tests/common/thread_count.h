// Threads of this process, as the kernel lists them.
#pragma once

#include <dirent.h>

namespace kvtest {

inline int threadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

}  // namespace kvtest
