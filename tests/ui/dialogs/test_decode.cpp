// Decoder choice: DecodeType.txt at start-up and in the dialog, the adapter
// labels, the CUDA probe's effect, and the Linux system-information reader.
#include "ui/dialogs/DecodeDialog.h"
#include "tests/common/fake_system_info.h"
#include "tests/common/file_growth_limit.h"
#include "ui/common/TypeBar.h"
#include "platform/kv_sysinfo.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/named_child.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <fstream>
#include <string>

namespace {

using kvplatform::DisplayAdapter;

using FakeInfo = kvtest::FakeSystemInfo;

// Fixture over the DecodeType.txt of a scratch home. Tests put raw bytes in with setFile, run
// either the static intake or a dialog over faked hardware, and read the bytes back with file(),
// so the results do not depend on the real graphics card.
class DecodeTest : public ::testing::Test {
protected:
    // Truncating matters because the tests loop over many cases on one path: a shorter content
    // must not keep the tail of the previous one. A failed ASSERT here returns from this helper
    // only, and the calling test goes on.
    void setFile(const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    // The marker for a file that cannot be opened keeps that case apart from an empty file, which
    // is a valid expected result.
    QByteArray file() {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The fake has to be installed before detectGpu, which takes the adapters and the CUDA answer
    // from it. The file is not loaded here, so a new dialog has no choice checked until a test
    // loads or clicks one.
    std::unique_ptr<DecodeDialog> dialog(bool cuda, QList<DisplayAdapter> adapters = {}) {
        auto d = std::make_unique<DecodeDialog>();
        d->setSystemInfo(std::make_unique<FakeInfo>(std::move(adapters), cuda));
        d->detectGpu();
        return d;
    }
    // Joins the names of all checked buttons, so two checked at once would give "gpucpu" and match
    // no expected value; an empty string means none is checked.
    static QString checked(const DecodeDialog& d) {
        QString s;
        if (kvtest::child<QRadioButton*>(&d, "gpu_radio_")->isChecked()) s += "gpu";
        if (kvtest::child<QRadioButton*>(&d, "cpu_radio_")->isChecked()) s += "cpu";
        if (kvtest::child<QRadioButton*>(&d, "intel_radio_")->isChecked()) s += "intel";
        return s;
    }

    kvtest::ScratchHome home;
    // Built from home, so it must stay declared after it: members are initialised in declaration
    // order.
    const QString path = home.configPath("DecodeType.txt");
};

TEST_F(DecodeTest, StartUpIntake) {
    struct Case {
        QByteArray content;
        const char* decoderWithCuda;
        QByteArray fileWithCuda;
    };
    // An old or empty form is rewritten as one current line, which drops what followed:
    // "Decode_CUDA=true\nDecode_CUDA=qsv\n" becomes "Decode_CUDA=cuda". A line already current
    // leaves the file untouched, including its later lines.
    const Case cases[] = {
        {"Decode_CUDA=cuda", "cuda", "Decode_CUDA=cuda"},
        {"Decode_CUDA=soft", "soft", "Decode_CUDA=soft"},
        {"Decode_CUDA=qsv", "qsv", "Decode_CUDA=qsv"},
        {"Decode_CUDA=true", "cuda", "Decode_CUDA=cuda"},
        {"Decode_CUDA=false", "qsv", "Decode_CUDA=qsv"},
        {"", "soft", "Decode_CUDA=soft"},
        {"decode_cuda=QSV junk", "cuda", "decode_cuda=QSV junk"},  // unknown: left alone
        {"Decode_CUDA=soft\r\nsecond\r\n", "soft", "Decode_CUDA=soft\r\nsecond\r\n"},
        {"Decode_CUDA=true\nDecode_CUDA=qsv\n", "cuda", "Decode_CUDA=cuda"},
    };
    // Without CUDA the content does not matter: each case must end as qsv, in the returned decoder
    // and in the file.
    for (bool cuda : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(cuda ? "cuda " : "no cuda ") + c.content.toStdString());
            setFile(c.content);
            const DecodeDialog::Intake intake = DecodeDialog::intakeDecodeType(cuda);
            EXPECT_TRUE(intake.opened);
            const QString decoder = KavoPanoPlayer::decoderKindWord(intake.decoder);
            EXPECT_EQ(decoder, cuda ? c.decoderWithCuda : "qsv");
            EXPECT_EQ(file(), cuda ? c.fileWithCuda : QByteArray("Decode_CUDA=qsv"));
            // Taken from the expected file, not from the input. For "decode_cuda=QSV junk" the
            // decoder falls back to cuda, yet the reported line stays empty, because nothing
            // recognised stands in the file.
            const bool known = c.fileWithCuda.startsWith("Decode_CUDA=");
            EXPECT_EQ(intake.line, !cuda ? "Decode_CUDA=qsv" : known ? "Decode_CUDA=" + decoder : "");
        }
    }
    // A missing file is created empty and read as the old empty form.
    ASSERT_TRUE(QFile::remove(path));
    // This one call has to both create the file and write the soft line into it; the next check
    // reads what it left.
    EXPECT_EQ(DecodeDialog::intakeDecodeType(true).decoder, KavoPanoPlayer::DecoderKind::Soft);
    EXPECT_EQ(file(), "Decode_CUDA=soft");
}

TEST_F(DecodeTest, DialogLoadsAndSavesEveryChoice) {
    // Loading: the three current lines check their button; anything else changes nothing.
    const struct {
        QByteArray content;
        const char* checked;
    } loads[] = {{"Decode_CUDA=cuda", "gpu"}, {"Decode_CUDA=qsv", "intel"}, {"Decode_CUDA=soft\r\nx\n", "cpu"},
                 {"Decode_CUDA=true", ""},   {"", ""},                   {"Decode_CUDA=SOFT", ""}};
    for (const auto& l : loads) {
        SCOPED_TRACE(l.content.toStdString());
        setFile(l.content);
        auto d = dialog(true);
        d->loadDecodeType();
        EXPECT_EQ(checked(*d), l.checked);
        // The expected line ends at the first carriage return: "Decode_CUDA=soft\r\nx\n" gives
        // "Decode_CUDA=soft". Content that checks no button must leave the line empty too.
        EXPECT_EQ(d->decodeLine(), QString(l.checked).isEmpty() ? QString() : QString(l.content).section('\r', 0, 0));
    }

    // Saving: the checked button, except an empty file without CUDA, which becomes qsv.
    const struct {
        bool cuda;
        QByteArray before;
        // With none clicked no button is checked, since the dialog does not load the file here;
        // saving then leaves the file alone unless it is empty and CUDA is missing.
        const char* radio;  // the button clicked, or none
        QByteArray after;
    } saves[] = {
        {true, "Decode_CUDA=soft", "gpu_radio_", "Decode_CUDA=cuda"},
        {true, "", "cpu_radio_", "Decode_CUDA=soft"},
        {true, "Decode_CUDA=cuda\r\nold\r\n", "intel_radio_", "Decode_CUDA=qsv"},
        {false, "Decode_CUDA=qsv", "cpu_radio_", "Decode_CUDA=soft"},
        {false, "", "cpu_radio_", "Decode_CUDA=qsv"},
        {false, "", nullptr, "Decode_CUDA=qsv"},
        {true, "", nullptr, ""},
        {true, "Decode_CUDA=true", nullptr, "Decode_CUDA=true"},
    };
    for (const auto& s : saves) {
        SCOPED_TRACE(std::string(s.cuda ? "cuda " : "no cuda ") + s.before.toStdString());
        setFile(s.before);
        auto d = dialog(s.cuda);
        if (s.radio) kvtest::child<QRadioButton*>(d.get(), s.radio)->click();
        d->saveDecodeType();
        EXPECT_EQ(file(), s.after);
        // Rows in which saving changes nothing are left out, because the dialog then has no new
        // line to report.
        if (!s.after.isEmpty() && s.after != s.before) EXPECT_EQ(d->decodeLine(), QString(s.after));
    }
}

TEST_F(DecodeTest, AdapterLabelsAndTheCudaProbe) {
    const DisplayAdapter intel{"Intel Corporation", "UHD Graphics 630", "2.0"};
    const DisplayAdapter amd{"Advanced Micro Devices, Inc.", "Radeon RX 580", "1.1"};
    const DisplayAdapter nvidia{"NVIDIA", "GeForce GTX 1060", "535.1"};
    const DisplayAdapter nvidia2{"NVIDIA", "GeForce RTX 3070", "535.2"};
    // The spelling differs from "NVIDIA" on purpose: the preference for that provider is an exact
    // match, so this card is listed along with the others.
    const DisplayAdapter lowerCase{"Nvidia", "GeForce GT 710", "470.0"};
    // Without a description an adapter is skipped together with its version, so "9.9" must never
    // show up in a label.
    const DisplayAdapter noDesc{"Matrox", "", "9.9"};
    // The first "NVIDIA" adapter is shown alone, wherever it stands in the list. Otherwise the
    // described adapters are joined with " / " in list order and a repeated one appears once:
    // intel, amd, amd gives "2.0 / 1.1".
    const struct {
        QList<DisplayAdapter> adapters;
        const char* gpu;
        const char* version;
    } cases[] = {
        {{nvidia, intel}, "GeForce GTX 1060", "535.1"},
        {{intel, nvidia}, "GeForce GTX 1060", "535.1"},
        {{nvidia, nvidia2}, "GeForce GTX 1060", "535.1"},
        {{intel, amd, noDesc}, "UHD Graphics 630 / Radeon RX 580", "2.0 / 1.1"},
        {{intel, noDesc}, "UHD Graphics 630", "2.0"},
        {{intel, amd, amd}, "UHD Graphics 630 / Radeon RX 580", "2.0 / 1.1"},
        {{lowerCase, intel}, "GeForce GT 710 / UHD Graphics 630", "470.0 / 2.0"},
        {{noDesc}, "", ""},
        {{}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gpu);
        auto d = dialog(true, c.adapters);
        EXPECT_EQ(kvtest::child<QLabel*>(d, "gpu_label_")->text(), c.gpu);
        EXPECT_EQ(kvtest::child<QLabel*>(d, "gpu_version_label_")->text(), c.version);
    }

    auto usable = dialog(true, {nvidia});
    EXPECT_TRUE(usable->cudaUsable());
    EXPECT_TRUE(kvtest::child<QRadioButton*>(usable, "gpu_radio_")->isEnabled());
    EXPECT_TRUE(kvtest::child<QLabel*>(usable, "notice_label_")->text().isEmpty());
    // The same dialog is probed again with CUDA gone, so the second detectGpu must undo the state
    // the first one set. The button is checked before that call to show that the choice survives
    // the disabling.
    usable->setSystemInfo(std::make_unique<FakeInfo>(QList<DisplayAdapter>{nvidia}, false));
    kvtest::child<QRadioButton*>(usable, "gpu_radio_")->setChecked(true);
    usable->detectGpu();
    EXPECT_FALSE(usable->cudaUsable());
    EXPECT_FALSE(kvtest::child<QRadioButton*>(usable, "gpu_radio_")->isEnabled());
    EXPECT_TRUE(kvtest::child<QRadioButton*>(usable, "gpu_radio_")->isChecked());  // disabling does not uncheck
    const QString notice =
        "Initialize GPU failed! Please check your graphics card or update your graphics card's driver.";
    EXPECT_EQ(kvtest::child<QLabel*>(usable, "notice_label_")->text(), notice);
    EXPECT_EQ(kvtest::child<QLabel*>(usable, "notice_label_")->toolTip(), notice);
    usable->readCpuName();
    EXPECT_EQ(kvtest::child<QLabel*>(usable, "cpu_label_")->text(), "Test CPU @ 3.00GHz");
}

// A write that cannot complete (a crash or a full disk midway) leaves the
// earlier choice in the file, for every writer of the file.
TEST_F(DecodeTest, AnUnfinishedWriteKeepsTheEarlierChoice) {
    // Each starting content is one its writer has to change; otherwise an unchanged file would
    // prove nothing.
    const struct {
        const char* name;
        QByteArray before;
        // Called twice per row, first under the limit and then without it, so it must be
        // repeatable; the dialog writer builds a new dialog each time.
        std::function<void()> write;
    } writers[] = {
        {"start-up intake of an old line", "Decode_CUDA=true", [] { DecodeDialog::intakeDecodeType(true); }},
        {"start-up intake without CUDA", "Decode_CUDA=soft", [] { DecodeDialog::intakeDecodeType(false); }},
        {"dialog accepted", "Decode_CUDA=qsv",
         [this] {
             auto d = dialog(true);
             kvtest::child<QRadioButton*>(d, "cpu_radio_")->setChecked(true);
             d->saveDecodeType();
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        setFile(w.before);
        {
            // The limit lasts only for this block. It has to be lifted before the second write
            // below, which is expected to succeed.
            kvtest::FileGrowthLimit full;
            ASSERT_TRUE(full.isActive());
            w.write();
        }
        EXPECT_EQ(file(), w.before);
        // Nothing half-written is left beside it either.
        EXPECT_EQ(QDir(home.configPath("")).entryList(QDir::Files), QStringList{"DecodeType.txt"});
        // With room on the disk the same write goes through.
        w.write();
        // Shows that the limit stopped the first attempt, and not a writer that never writes.
        EXPECT_NE(file(), w.before);
    }
}

// This machine's processor, as the kernel lists it, reaches the dialog.
TEST(LinuxSystemInfo, NamesThisMachinesProcessor) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, name;
    // Stops at the first "model name" line, as the kernel repeats it for each logical processor.
    // The text after the colon still starts with a space, hence the trimming below.
    while (name.empty() && std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) name = line.substr(line.find(':') + 1);
    const QString expected = QString::fromStdString(name).trimmed();
    if (expected.isEmpty()) KV_SKIP_UNAVAILABLE("/proc/cpuinfo names no processor model here");
    EXPECT_EQ(kvplatform::LinuxSystemInfo().processorName(), expected);
    DecodeDialog d;  // the machine's own system information
    d.readCpuName();
    EXPECT_EQ(kvtest::child<QLabel*>(&d, "cpu_label_")->text(), expected);
}

TEST_F(DecodeTest, FormAndScreenshot) {
    setFile("Decode_CUDA=qsv");
    auto d = dialog(false, {{"Intel Corporation", "UHD Graphics 630", "2.0"}});
    d->readCpuName();
    d->loadDecodeType();
    EXPECT_EQ(d->typeBar->title(), "Decode");
    EXPECT_EQ(d->typeBar->geometry(), QRect(0, 0, 520, 44));
    EXPECT_EQ(d->windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
    // Has to be set up before exec, which blocks until the dialog closes. Escape must reject the
    // dialog and leave the file as it was.
    kvtest::BoxAnswerer cancel([&](QWidget* box) {
        kvtest::saveShot(box, "decode_dialog");
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(d->exec(), QDialog::Rejected);
    EXPECT_EQ(file(), "Decode_CUDA=qsv");
    kvtest::BoxAnswerer ok([&](QWidget*) { kvtest::child<QPushButton*>(d, "confirm_btn_")->click(); });
    EXPECT_EQ(d->exec(), QDialog::Accepted);
}

// A machine described by files below a scratch root.
TEST(LinuxSystemInfo, ReadsProcessorAdaptersAndDrivers) {
    kvtest::TempDir root;
    const QString r = QString::fromStdString(root.path());
    // Creates the parent folders as well, so each call can name a path anywhere below the root.
    auto put = [&](const QString& rel, const QByteArray& data) {
        QDir().mkpath(QFileInfo(r + "/" + rel).path());
        QFile f(r + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    put("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
                        "\nprocessor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n");
    // In this list a vendor starts at the margin, a device follows one tab and a subsystem two.
    // The subsystem line checks that the deeper level is not mistaken for a device.
    put("usr/share/misc/pci.ids", "# list\n8086  Intel Corporation\n\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
                                  "\t\t1028 0869  subsystem\n10de  NVIDIA Corporation\n\t1c03  GP106 [GeForce GTX 1060 6GB]\n");
    put("sys/class/drm/card0/device/vendor", "0x8086\n");
    put("sys/class/drm/card0/device/device", "0x3e92\n");
    put("sys/class/drm/card2/device/vendor", "0x1a03\n");  // not in the list: the GL renderer names it
    put("sys/class/drm/card2/device/device", "0x2000\n");
    // Cards are expected in numeric order, 0, 2, 10; sorted as text, card10 would come before
    // card2.
    put("sys/class/drm/card10/device/vendor", "0x10de\n");
    put("sys/class/drm/card10/device/device", "0x1c03\n");
    // A connector entry, not a card: it has no device folder and must not add a fourth adapter.
    put("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    put("sys/module/nvidia/version", "535.54.03\n");
    put("sys/bus/pci/drivers/nvidia/.keep", "");
    ASSERT_TRUE(QFile::link(r + "/sys/bus/pci/drivers/nvidia", r + "/sys/class/drm/card10/device/driver"));
    // The i915 folder is never created, so this link dangles; the card must still be listed, only
    // with an empty driver version.
    ASSERT_TRUE(QFile::link(r + "/sys/bus/pci/drivers/i915", r + "/sys/class/drm/card0/device/driver"));

    int rendererCalls = 0;
    kvplatform::LinuxSystemInfo info(r, [&] {
        ++rendererCalls;
        return QString("llvmpipe (LLVM 15.0.6, 256 bits)");
    });
    EXPECT_EQ(info.processorName(), "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    const QList<DisplayAdapter> adapters = info.displayAdapters();
    ASSERT_EQ(adapters.size(), 3);
    EXPECT_EQ(adapters[0].providerName, "Intel Corporation");
    EXPECT_EQ(adapters[0].description, "CoffeeLake-S GT2 [UHD Graphics 630]");
    EXPECT_EQ(adapters[0].driverVersion, "");  // i915 reports no module version
    EXPECT_EQ(adapters[1].description, "llvmpipe (LLVM 15.0.6, 256 bits)");
    // The list says "NVIDIA Corporation", but the reader must give the short form, the exact
    // spelling that the dialog's label preference matches.
    EXPECT_EQ(adapters[2].providerName, "NVIDIA");
    EXPECT_EQ(adapters[2].description, "GP106 [GeForce GTX 1060 6GB]");
    EXPECT_EQ(adapters[2].driverVersion, "535.54.03");
    // The renderer is asked only for card2, the one the list cannot name, and not for the other
    // two.
    EXPECT_EQ(rendererCalls, 1);

    kvplatform::LinuxSystemInfo empty(r + "/nothing-here");
    EXPECT_EQ(empty.processorName(), "");
    EXPECT_TRUE(empty.displayAdapters().isEmpty());

    // This machine has no CUDA driver library.
    std::string out;
    // The space after the name keeps longer names such as libcuda.so.1.1 out of the count.
    kvtest::run("ldconfig -p 2>/dev/null | grep -c 'libcuda.so.1 '", &out);
    // Checked only where the library is absent, since its presence alone would not prove a usable
    // device.
    if (out.empty() || out[0] == '0') EXPECT_FALSE(info.cudaUsable());
}

}  // namespace
