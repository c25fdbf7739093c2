// System information and CUDA probe layers, read from a made-up /sys tree.
#include "kv_sysinfo.h"
#include "kv_vr.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "test_support.h"

namespace {

using kvtest::writeFile;

// One DRM card: vendor/device ids and the driver it is bound to.
void addCard(const std::string &root, const std::string &name, const std::string &vendor,
             const std::string &device, const std::string &driver)
{
    const std::string dev = root + "/drm/" + name + "/device";
    // Both directories must exist before the link below is made. With -p, a second card can share
    // a driver directory that is already there.
    ASSERT_EQ(0, kvtest::run("mkdir -p " + kvtest::shellQuote(dev) + " " + kvtest::shellQuote(root + "/drivers/" + driver)));
    writeFile(dev + "/vendor", vendor + "\n");
    writeFile(dev + "/device", device + "\n");
    // The driver's name appears only as the last part of the link target; no file in the card's
    // directory holds it.
    ASSERT_EQ(0, symlink((root + "/drivers/" + driver).c_str(), (dev + "/driver").c_str()));
}

// Points each path of the object under test into one temporary directory. Nothing exists there
// until a test writes it, so a test can leave a file out to exercise the missing case.
class SysInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = tmp.path();
        info.cpuInfoPath = root + "/cpuinfo";
        info.drmRoot = root + "/drm";
        info.moduleRoot = root + "/module";
        // The first list is never created, so names can only come from a lookup that goes on to
        // the second path.
        info.pciIdsPaths = {root + "/missing.ids", root + "/pci.ids"};
    }
    kvtest::TempDir tmp;
    std::string root;
    KvLinuxSystemInfo info;
};

TEST_F(SysInfo, ProcessorNameIsTheFirstModelName)
{
    // Two processors with different names tell a reader that stops at the first match from one
    // that keeps the last.
    writeFile(info.cpuInfoPath,
              "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n\n"
              "processor\t: 1\nmodel name\t: second\n");
    EXPECT_EQ("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", info.processorName());
    // A file that cannot be opened gives an empty name, not a failure.
    info.cpuInfoPath = root + "/none";
    EXPECT_EQ("", info.processorName());
}

TEST_F(SysInfo, AdaptersInCardOrderWithNamesAndDriverVersions)
{
    // Created out of order on purpose. Plain text sorting would put card10 before card2, while the
    // expected order is by number: 0, 2, 10.
    addCard(root, "card10", "0x1002", "0x73bf", "amdgpu");
    addCard(root, "card2", "0x10de", "0x1b80", "nvidia");
    addCard(root, "card0", "0x8086", "0x3e92", "i915");
    ASSERT_EQ(0, mkdir((root + "/drm/card0-HDMI-A-1").c_str(), 0755));  // a connector, not an adapter
    ASSERT_EQ(0, mkdir((root + "/module").c_str(), 0755));
    ASSERT_EQ(0, mkdir((root + "/module/nvidia").c_str(), 0755));
    writeFile(root + "/module/nvidia/version", "535.183.01\n");
    // The line with two tabs sits below a device and must not be read as one. Intel lists only
    // 3e91, so card0 with 3e92 finds its vendor but no device.
    writeFile(root + "/pci.ids",
              "# comment\n"
              "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
              "10de  NVIDIA Corporation\n\t1b80  GP104 [GeForce GTX 1080]\n\t\t1043 8591  subsystem line\n"
              "8086  Intel Corporation\n\t3e91  other\n");
    // Only card0 may take this text; the other two have names in the list, which win over it.
    info.glRenderer = "llvmpipe (LLVM 15.0.6, 256 bits)";

    const std::vector<KvDisplayAdapter> a = info.displayAdapters();
    ASSERT_EQ(3u, a.size());
    // card0: vendor known, device not in the list -> the GL renderer names it
    EXPECT_EQ("Intel Corporation", a[0].providerName);
    EXPECT_EQ("llvmpipe (LLVM 15.0.6, 256 bits)", a[0].driverDesc);
    EXPECT_EQ("", a[0].driverVersion);  // in-tree driver: no version file
    // card2: NVIDIA's provider is exactly "NVIDIA"
    EXPECT_EQ("NVIDIA", a[1].providerName);
    // The description keeps the vendor name from the list even though the provider name is
    // shortened.
    EXPECT_EQ("NVIDIA Corporation GP104 [GeForce GTX 1080]", a[1].driverDesc);
    EXPECT_EQ("535.183.01", a[1].driverVersion);
    // card10 sorts after card2
    EXPECT_EQ("Advanced Micro Devices, Inc. [AMD/ATI]", a[2].providerName);
    EXPECT_EQ("Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]", a[2].driverDesc);
}

TEST_F(SysInfo, NoIdListAndNoRendererFallsBackToTheIds)
{
    addCard(root, "card0", "0x10de", "0x2204", "nouveau");
    const std::vector<KvDisplayAdapter> a = info.displayAdapters();
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ("NVIDIA", a[0].providerName);
    // The ids lose their 0x prefix and line end: 0x10de and 0x2204 become 10de:2204. The provider
    // is still known, so it comes from the id and not from a list.
    EXPECT_EQ("PCI 10de:2204", a[0].driverDesc);
    info.drmRoot = root + "/nothing";
    EXPECT_TRUE(info.displayAdapters().empty());
}

// Kept at file scope because the probe is a plain function without arguments and has nowhere else
// to count.
int g_probeCalls = 0;
int fakeUsable() { g_probeCalls++; return 0; }

TEST(CudaProbe, InjectableAndTheDefaultNeedsTheDriverLibrary)
{
    kvSetCudaProbe(fakeUsable);
    EXPECT_EQ(0, kvCudaProbe());
    // Shows that the answer came from the injected function, called once.
    EXPECT_EQ(1, g_probeCalls);
    // Null brings the default probe back, which the rest of the test relies on.
    kvSetCudaProbe(nullptr);
    void *lib = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        EXPECT_NE(0, kvCudaProbe());  // no driver library: never usable
    } else {
        dlclose(lib);
        GTEST_SKIP() << "a CUDA driver library is present; its answer depends on the hardware";
    }
}

TEST(SystemInfoProvider, InjectedProviderIsUsedUntilReset)
{
    struct Fake : KvSystemInfoProvider {
        std::string processorName() override { return "fake cpu"; }
        std::vector<KvDisplayAdapter> displayAdapters() override { return {{"NVIDIA", "x", "1"}}; }
    } fake;
    // The provider is passed by address and lives on this stack frame, so it has to be reset
    // before the test returns.
    kvSetSystemInfo(&fake);
    EXPECT_EQ("fake cpu", kvSystemInfo()->processorName());
    kvSetSystemInfo(nullptr);
    EXPECT_NE(&fake, kvSystemInfo());
}

TEST(HeadsetRuntime, DefaultRefusesAndAnInstalledRuntimeIsUsed)
{
    const KvVrRuntime *def = kvvr_runtime();
    EXPECT_EQ(KVVR_ERROR_NO_RUNTIME, def->connect(def->self));
    EXPECT_FALSE(def->hasCompositor(def->self));

    // Starting from a copy of the default keeps its other entries filled in; only connect is
    // replaced.
    KvVrRuntime custom = *def;
    custom.connect = [](void *) { return KVVR_OK; };
    kvvr_setRuntime(&custom);
    EXPECT_EQ(KVVR_OK, kvvr_runtime()->connect(nullptr));
    // Done before custom goes out of scope; afterwards the very same default object must be
    // returned.
    kvvr_setRuntime(nullptr);
    EXPECT_EQ(def, kvvr_runtime());
}

}  // namespace
