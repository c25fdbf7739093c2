/*
 * Reads what Linux tells about the machine: the processor name from /proc/cpuinfo, the display
 * adapters from /sys/class/drm and, through the driver's own library, whether CUDA works. File
 * paths are put below root, so a made-up tree can be read instead, while the CUDA check goes to
 * the dynamic loader and ignores root. For an adapter, the ids found in sysfs are looked up in a
 * pci.ids list, and the renderer callback can supply one description the list lacks. Nothing is
 * cached, and a file that cannot be opened gives an empty string, not an error.
 */
#include "platform/kv_sysinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

#include <dlfcn.h>

namespace kvplatform {

namespace {

// A missing file and an empty one look the same to the callers. Trimming removes the newline after
// a sysfs value, which would break the id comparisons.
QString readTrimmed(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// Vendor and device names from a pci.ids list ("vvvv  Vendor", "\tdddd  Device").
struct PciNames {
    QString vendor, device;
};

PciNames lookUpPciNames(const QString& root, const QString& vendorId, const QString& deviceId) {
    PciNames names;
    for (const char* list : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
        QFile f(root + "/" + list);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        QTextStream in(&f);
        bool inVendor = false;
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.isEmpty() || line.startsWith('#')) continue;
            if (!line.startsWith('\t')) {
                // Device lines belong to the vendor line above them, so the next unindented line
                // ends the search.
                if (inVendor) break;  // past our vendor's devices
                if (line.startsWith(vendorId + "  ")) {
                    names.vendor = line.mid(vendorId.size() + 2).trimmed();
                    inVendor = true;
                }
            } else if (inVendor && !line.startsWith("\t\t") && line.mid(1).startsWith(deviceId + "  ")) {
                // For a four-digit id the name starts at 1 + 4 + 2 = 7, past the tab, the id and
                // two spaces. Lines with two tabs are subsystems and do not get here.
                names.device = line.mid(1 + deviceId.size() + 2).trimmed();
                break;
            }
        }
        // The second list is opened only if the first is unreadable or lacks the vendor; a vendor
        // found without the device still ends the search.
        if (!names.vendor.isEmpty()) break;
    }
    return names;
}

// "0x10de" -> "10de"
QString pciId(const QString& text) { return text.toLower().remove(QRegularExpression("^0x")); }

}  // namespace

LinuxSystemInfo::LinuxSystemInfo(QString root, std::function<QString()> rendererName)
    : root(std::move(root)), rendererName(std::move(rendererName)) {}

QString LinuxSystemInfo::processorName() const {
    QFile f(root + "/proc/cpuinfo");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    // A /proc file reports the size 0, so a stream over it is at its end at
    // once; readAll reads on until the kernel has nothing more.
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    for (const QString& line : lines)
        if (line.startsWith("model name")) return line.section(':', 1).trimmed();
    return {};
}

QList<DisplayAdapter> LinuxSystemInfo::displayAdapters() const {
    QDir drm(root + "/sys/class/drm");
    QStringList cards = drm.entryList({"card*"}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    cards = cards.filter(QRegularExpression("^card\\d+$"));  // not the connectors (card0-HDMI-A-1)
    // Sorted by number, since by text card10 would come before card2.
    std::sort(cards.begin(), cards.end(),
              [](const QString& a, const QString& b) { return a.mid(4).toInt() < b.mid(4).toInt(); });

    QList<DisplayAdapter> adapters;
    bool rendererUsed = false;
    for (const QString& card : cards) {
        const QString device = drm.filePath(card) + "/device";
        const QString vendorId = pciId(readTrimmed(device + "/vendor"));
        if (vendorId.isEmpty()) continue;
        const PciNames names = lookUpPciNames(root, vendorId, pciId(readTrimmed(device + "/device")));
        DisplayAdapter a;
        a.providerName = vendorId == "10de" ? QString("NVIDIA") : names.vendor;
        a.description = names.device;
        if (a.description.isEmpty() && rendererName && !rendererUsed) {
            // The GL renderer names the card that drives the display: use it once.
            a.description = rendererName();
            rendererUsed = true;
        }
        // The link's last path component is the driver's name; without a link or a version file,
        // driverVersion stays empty.
        const QString driver = QFileInfo(device + "/driver").symLinkTarget().section('/', -1);
        if (!driver.isEmpty()) a.driverVersion = readTrimmed(root + "/sys/module/" + driver + "/version");
        adapters.append(a);
    }
    return adapters;
}

bool LinuxSystemInfo::cudaUsable() const {
    void* lib = ::dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    using InitFn = int (*)(unsigned int);
    using CountFn = int (*)(int*);
    auto init = reinterpret_cast<InitFn>(::dlsym(lib, "cuInit"));
    auto count = reinterpret_cast<CountFn>(::dlsym(lib, "cuDeviceGetCount"));
    int devices = 0;
    // The order matters: both symbols are checked before they are called, and cuInit has to
    // succeed before devices can be counted.
    const bool usable = init && count && init(0) == 0 && count(&devices) == 0 && devices > 0;
    ::dlclose(lib);
    return usable;
}

}  // namespace kvplatform
