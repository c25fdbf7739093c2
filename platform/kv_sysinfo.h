/* What the decoder choice shows about the machine: the processor name and the
 * display adapters in listing order, each with its provider, description and
 * driver version. Linux reads /proc/cpuinfo and /sys/class/drm; tests install
 * their own provider. */
#ifndef KV_SYSINFO_H
#define KV_SYSINFO_H

#include <string>
#include <vector>

struct KvDisplayAdapter {
    std::string providerName;  // "NVIDIA" for NVIDIA's cards, exactly
    std::string driverDesc;    // empty when unknown: such an adapter is skipped
    std::string driverVersion;
};

class KvSystemInfoProvider {
public:
    virtual ~KvSystemInfoProvider() = default;
    virtual std::string processorName() = 0;
    virtual std::vector<KvDisplayAdapter> displayAdapters() = 0;
};

/* Reads the running system. The roots are overridable so the parsing can be
 * checked against a made-up tree. */
class KvLinuxSystemInfo : public KvSystemInfoProvider {
public:
    std::string cpuInfoPath = "/proc/cpuinfo";
    std::string drmRoot = "/sys/class/drm";
    std::string moduleRoot = "/sys/module";
    std::vector<std::string> pciIdsPaths = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
    // Adapter description when the PCI id list does not name the device
    // (the GL renderer string, set by whoever has a GL context).
    std::string glRenderer;

    std::string processorName() override;
    std::vector<KvDisplayAdapter> displayAdapters() override;
};

/* The provider in use (a KvLinuxSystemInfo unless one was set; not owned). */
KvSystemInfoProvider *kvSystemInfo();
void kvSetSystemInfo(KvSystemInfoProvider *provider);

/* CUDA usability probe: 0 when a CUDA device can be used, another value
 * otherwise. The default loads libcuda.so.1 and asks it for devices. */
typedef int (*KvCudaProbe)();
int kvCudaProbe();
void kvSetCudaProbe(KvCudaProbe probe);  // nullptr restores the default

#endif
