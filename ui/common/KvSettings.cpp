#include "ui/common/KvSettings.h"

#include "platform/kv_apppaths.h"
#include "ui/common/MainWindowHost.h"

#include <QSettings>

namespace kvsettings {

namespace {

QString readText(const QString& path, const char* key) {
    return QSettings(path, QSettings::IniFormat).value(key).toString();
}

void writeText(const QString& path, const char* key, const QString& value) {
    QSettings(path, QSettings::IniFormat).setValue(key, value);
}

const char* trueFalse(bool on) { return on ? "true" : "false"; }

}  // namespace

QString programSettingsPath() { return kvplatform::userConfigPath(kProgramFile); }
QString playSetPath() { return kvplatform::userConfigPath(kPlaySetFile); }
QString decodeTypePath() { return kvplatform::userConfigPath(kDecodeTypeFile); }

QString locale() { return readText(programSettingsPath(), kLocaleKey); }
void setLocale(const QString& code) { writeText(programSettingsPath(), kLocaleKey, code); }

QString webSite() { return readText(programSettingsPath(), kWebSiteKey); }
QString helpHost() { return readText(programSettingsPath(), kHelpHostKey); }

UpdateHosts updateHosts(const QString& path) {
    QSettings settings(path, QSettings::IniFormat);
    UpdateHosts hosts;
    hosts.versionHost = settings.value(kUpdateHostKey).toString();
    hosts.packageHost = settings.value(kPackageHostKey).toString();
    hosts.allowLoopbackHttp = settings.value(kUpdateLoopbackKey).toString() == "true";
    return hosts;
}

Rotation rotationOf(bool left, bool right) {
    if (left) return Rotation::Left;
    return right ? Rotation::Right : Rotation::None;
}

Rotation parseRotation(const QString& value) {
    if (value == "left_true" || value == "true") return Rotation::Left;
    if (value == "right_true") return Rotation::Right;
    return Rotation::None;
}

std::optional<bool> parseCycle(const QString& value) {
    if (value == "true") return true;
    if (value.isEmpty() || value == "false") return false;
    return std::nullopt;
}

PlaySetValues readPlaySet() {
    QSettings settings(playSetPath(), QSettings::IniFormat);
    PlaySetValues values{settings.value(kRotationKey).toString(), settings.value(kModeKey).toString()};
    if (values.rotation.isEmpty()) settings.setValue(kRotationKey, "false");
    if (values.mode.isEmpty()) settings.setValue(kModeKey, "false");
    return values;
}

void writePlaySet(Rotation rotation, bool cycle, RotationWords words) {
    const char* text = "false";
    if (rotation == Rotation::Left) text = words == RotationWords::ViewOptions ? "left_true" : "true";
    if (rotation == Rotation::Right) text = "right_true";
    QSettings settings(playSetPath(), QSettings::IniFormat);
    settings.setValue(kRotationKey, text);
    settings.setValue(kModeKey, trueFalse(cycle));
}

void writePlaySet(const MainWindowHost& window, RotationWords words) {
    writePlaySet(rotationOf(window.rotateLeftFlag(), window.rotateRightFlag()), window.cycleProjectionFlag(), words);
}

std::optional<bool> readSkipFrame() {
    QSettings settings(playSetPath(), QSettings::IniFormat);
    const QString value = settings.value(kSkipFrameKey).toString();
    if (value.isEmpty()) {
        settings.setValue(kSkipFrameKey, "true");
        return std::nullopt;
    }
    if (value == "true" || value == "false") return value == "true";
    return std::nullopt;
}

void writeSkipFrame(bool on) { writeText(playSetPath(), kSkipFrameKey, trueFalse(on)); }

}  // namespace kvsettings
