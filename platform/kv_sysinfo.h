// What the decoder dialog shows about the machine, where Windows reads the
// registry: the processor name, the display adapters in a fixed order, and
// whether a CUDA device is usable. Injectable, so tests can supply machines.
#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace kvplatform {

struct DisplayAdapter {
    QString providerName;   // "NVIDIA" for NVIDIA cards, else the vendor's name
    QString description;    // the card's name; empty when unknown (the adapter is then skipped)
    QString driverVersion;  // the kernel driver's version, when it reports one
};

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual QString processorName() const = 0;
    virtual QList<DisplayAdapter> displayAdapters() const = 0;
    // True when a CUDA device can be used for decoding.
    virtual bool cudaUsable() const = 0;
};

// Reads /proc/cpuinfo, /sys/class/drm/card<N>/device (vendor and device ids,
// the bound driver) and /sys/module/<driver>/version below `root`; names come
// from the PCI id list when present, else from `rendererName` (the GL renderer
// string). CUDA: libcuda.so.1 loaded at run time, cuInit(0) and at least one device.
class LinuxSystemInfo : public SystemInfo {
public:
    explicit LinuxSystemInfo(QString root = "/", std::function<QString()> rendererName = {});
    QString processorName() const override;
    QList<DisplayAdapter> displayAdapters() const override;
    bool cudaUsable() const override;

private:
    QString root;
    std::function<QString()> rendererName;
};

}  // namespace kvplatform
