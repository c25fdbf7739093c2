// The per-user INI files when they are damaged: Qt writes a settings file
// back from what it could parse, so every write over a file Qt cannot read
// whole keeps the file's bytes first as "<file>.bad"; a file whose copy
// cannot be made is left as it is.
#include "ui/common/KvSettings.h"
#include "tests/common/private_mounts.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Points the per-user folder below a home of its own for one test.
class SettingsHome {
public:
    explicit SettingsHome(const std::string& home) : folder(home + "/AppData/Local/KavoPlay") {
        const char* old = std::getenv("HOME");
        oldHome = old ? old : "";
        ::setenv("HOME", home.c_str(), 1);
        QDir().mkpath(qs(folder));
    }
    ~SettingsHome() { ::setenv("HOME", oldHome.c_str(), 1); }
    std::string file(const char* name) const { return folder + "/" + name; }

private:
    std::string folder;
    std::string oldHome;
};

std::string randomBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& b : bytes) b = char(random() & 0xff);
    return bytes;
}

std::string longText(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "Notes pasted into the wrong file, line " + std::to_string(line) + ", and no setting in it.\n";
    return text;
}

QString stored(const std::string& path, const char* key) {
    return QSettings(qs(path), QSettings::IniFormat).value(key).toString();
}

struct Writer {
    const char* name;
    const char* file;  // the file it writes
    std::function<void()> write;
    const char* key;       // a key it writes
    const char* expected;  // and what the key then holds
};

const Writer kWriters[] = {
    {"the frame-skip box", "PlaySet.ini", [] { kvsettings::writeSkipFrame(false); }, kvsettings::kSkipFrameKey,
     "false"},
    {"the view options", "PlaySet.ini",
     [] { kvsettings::writePlaySet(kvsettings::Rotation::Right, true, kvsettings::RotationWords::ViewOptions); },
     kvsettings::kRotationKey, "right_true"},
    {"reading the play set (writes its defaults)", "PlaySet.ini", [] { (void)kvsettings::readPlaySet(); },
     kvsettings::kModeKey, "false"},
    {"reading frame skipping (writes its default)", "PlaySet.ini", [] { (void)kvsettings::readSkipFrame(); },
     kvsettings::kSkipFrameKey, "true"},
    // Read first, as start-up does: what Qt keeps of that read changes nothing.
    {"the language", "KavoPlay.ini",
     [] {
         (void)kvsettings::locale();
         kvsettings::setLocale("en_US");
     },
     kvsettings::kLocaleKey, "en_US"},
};

TEST(DamagedSettings, EveryWriteKeepsTheOriginalBytesFirst) {
    const struct Damage {
        const char* name;
        std::string bytes;
        bool everyWriter;  // else one writer per file: the size is the point
    } damages[] = {
        {"random bytes", randomBytes(4096, 55), true},
        {"50 MB of text", longText(50u << 20), false},
    };
    for (const Damage& damage : damages) {
        for (const Writer& writer : kWriters) {
            const bool firstOfItsFile = &writer == &kWriters[0] || std::string(writer.file) != (&writer - 1)->file;
            if (!damage.everyWriter && !firstOfItsFile) continue;
            SCOPED_TRACE(std::string(damage.name) + ", " + writer.name);
            kvtest::TempDir home;
            SettingsHome settings(home.path());
            const std::string path = settings.file(writer.file);
            ASSERT_TRUE(kvtest::writeFile(path, damage.bytes));
            writer.write();
            EXPECT_TRUE(kvtest::readFile(path + ".bad") == damage.bytes) << "the copy differs from the original";
            EXPECT_EQ(stored(path, writer.key), writer.expected);
            // The rewritten file reads whole: the next write keeps no second copy.
            ASSERT_TRUE(QFile::remove(qs(path + ".bad")));
            writer.write();
            EXPECT_FALSE(QFile::exists(qs(path + ".bad")));
        }
    }
}

TEST(DamagedSettings, FilesThatReadWholeGetNoCopy) {
    const struct Sound {
        const char* name;
        std::string bytes;
    } sounds[] = {
        {"empty", ""},
        {"as Qt writes it", "[General]\nlocale=zh_CN\nweb_site=https://www.example.com\n"},
        {"edited by hand", "; mine\r\n\r\n[General]\r\n  web_site = https://www.example.com\r\n[Other]\r\nx=\"a;b\"\r\n"},
    };
    for (const Sound& sound : sounds) {
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(std::string(sound.name) + ", " + writer.name);
            kvtest::TempDir home;
            SettingsHome settings(home.path());
            const std::string path = settings.file(writer.file);
            ASSERT_TRUE(kvtest::writeFile(path, sound.bytes));
            writer.write();
            EXPECT_FALSE(QFile::exists(qs(path + ".bad")));
            EXPECT_EQ(stored(path, writer.key), writer.expected);
        }
    }
}

// No room for the copy: the damaged file is not written over at all.
TEST(DamagedSettings, WithoutRoomForTheCopyTheFileStaysAsItWas) {
    kvtest::TempDir disk;
    const std::string mountPoint = disk.path();
    kvtest::PrivateMounts mounts([&] { return kvtest::mountSmallDisk(mountPoint, 64 << 10); });
    if (!mounts.isMade()) KV_SKIP_UNAVAILABLE("no right to mount here");
    SettingsHome settings(mounts.reach(mountPoint));
    // Most of the disk: a copy does not fit beside it, while what Qt would
    // write back (no key of it parses) would.
    const std::string damaged = longText(40 << 10);
    const std::string path = settings.file("PlaySet.ini");
    ASSERT_TRUE(kvtest::writeFile(path, damaged));
    kvsettings::writeSkipFrame(false);
    EXPECT_TRUE(kvtest::readFile(path) == damaged) << "the damaged file was written over";
    EXPECT_FALSE(QFile::exists(qs(path + ".bad")));
    EXPECT_EQ(QDir(qs(mounts.reach(mountPoint) + "/AppData/Local/KavoPlay")).entryList(QDir::Files),
              QStringList{"PlaySet.ini"});
}

}  // namespace
