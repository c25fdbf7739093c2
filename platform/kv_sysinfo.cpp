#include "kv_sysinfo.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

std::string readFirstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    return trim(line);
}

// "0x10de" -> "10de"
std::string hexId(const std::string &text)
{
    std::string t = trim(text);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t;
}

// Looks a vendor and device up in a PCI id list ("vvvv  Name" lines with
// tab-indented "dddd  Name" device lines below them).
void lookUpPciIds(const std::vector<std::string> &paths, const std::string &vendor,
                  const std::string &device, std::string *vendorName, std::string *deviceName)
{
    for (const std::string &path : paths) {
        std::ifstream in(path);
        if (!in) continue;
        std::string line;
        bool inVendor = false;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] != '\t') {
                inVendor = line.size() > 6 && line.compare(0, 4, vendor) == 0 && line[4] == ' ';
                if (inVendor) *vendorName = trim(line.substr(4));
                else if (!vendorName->empty()) return;  // past our vendor's block
                continue;
            }
            if (inVendor && line.size() > 7 && line[1] != '\t' &&
                line.compare(1, 4, device) == 0 && line[5] == ' ') {
                *deviceName = trim(line.substr(5));
                return;
            }
        }
        if (!vendorName->empty()) return;
    }
}

std::string driverName(const std::string &deviceDir)
{
    char buf[4096];
    ssize_t n = readlink((deviceDir + "/driver").c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    std::string target(buf);
    size_t slash = target.find_last_of('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

// card0, card1, ... (connectors such as card0-HDMI-A-1 are not adapters)
bool isCardName(const char *name, int *number)
{
    if (std::strncmp(name, "card", 4) != 0 || !name[4]) return false;
    for (const char *p = name + 4; *p; p++)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    *number = std::atoi(name + 4);
    return true;
}

}  // namespace

std::string KvLinuxSystemInfo::processorName()
{
    std::ifstream in(cpuInfoPath);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (trim(line.substr(0, colon)) == "model name") return trim(line.substr(colon + 1));
    }
    return std::string();
}

std::vector<KvDisplayAdapter> KvLinuxSystemInfo::displayAdapters()
{
    std::vector<std::pair<int, std::string>> cards;
    if (DIR *dir = opendir(drmRoot.c_str())) {
        while (struct dirent *e = readdir(dir)) {
            int number;
            if (isCardName(e->d_name, &number)) cards.emplace_back(number, e->d_name);
        }
        closedir(dir);
    }
    std::sort(cards.begin(), cards.end());

    std::vector<KvDisplayAdapter> adapters;
    for (const auto &card : cards) {
        const std::string deviceDir = drmRoot + "/" + card.second + "/device";
        const std::string vendor = hexId(readFirstLine(deviceDir + "/vendor"));
        const std::string device = hexId(readFirstLine(deviceDir + "/device"));
        if (vendor.empty()) continue;

        std::string vendorName, deviceName;
        lookUpPciIds(pciIdsPaths, vendor, device, &vendorName, &deviceName);

        KvDisplayAdapter a;
        // The decoder choice recognises NVIDIA's cards by this exact provider.
        a.providerName = vendor == "10de" ? "NVIDIA" : (vendorName.empty() ? vendor : vendorName);
        if (!deviceName.empty())
            a.driverDesc = vendorName.empty() ? deviceName : vendorName + " " + deviceName;
        else if (!glRenderer.empty())
            a.driverDesc = glRenderer;
        else
            a.driverDesc = "PCI " + vendor + ":" + device;
        const std::string driver = driverName(deviceDir);
        if (!driver.empty()) a.driverVersion = readFirstLine(moduleRoot + "/" + driver + "/version");
        adapters.push_back(a);
    }
    return adapters;
}

namespace {
std::atomic<KvSystemInfoProvider *> g_provider{nullptr};
std::atomic<KvCudaProbe> g_probe{nullptr};

// Driver API entry points, looked up by name so nothing links against CUDA.
int defaultCudaProbe()
{
    void *lib = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 1;
    using InitFn = int (*)(unsigned int);
    using CountFn = int (*)(int *);
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "cuInit"));
    auto count = reinterpret_cast<CountFn>(dlsym(lib, "cuDeviceGetCount"));
    int result = 2;
    if (init && count && init(0) == 0) {
        int devices = 0;
        result = (count(&devices) == 0 && devices > 0) ? 0 : 3;
    }
    dlclose(lib);
    return result;
}
}  // namespace

KvSystemInfoProvider *kvSystemInfo()
{
    static KvLinuxSystemInfo linuxInfo;
    KvSystemInfoProvider *p = g_provider.load();
    return p ? p : &linuxInfo;
}

void kvSetSystemInfo(KvSystemInfoProvider *provider) { g_provider.store(provider); }

int kvCudaProbe()
{
    KvCudaProbe p = g_probe.load();
    return p ? p() : defaultCudaProbe();
}

void kvSetCudaProbe(KvCudaProbe probe) { g_probe.store(probe); }
