#include "ui/common/KvSettings.h"

#include "platform/kv_apppaths.h"

#include <QSettings>

namespace kvsettings {

QString programSetting(const char* key) {
    QSettings settings(kvplatform::userConfigPath("KavoPlay.ini"), QSettings::IniFormat);
    return settings.value(key).toString();
}

QString playSetPath() { return kvplatform::userConfigPath("PlaySet.ini"); }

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
    PlaySetValues values{settings.value("/rotation").toString(), settings.value("/mode").toString()};
    if (values.rotation.isEmpty()) settings.setValue("/rotation", "false");
    if (values.mode.isEmpty()) settings.setValue("/mode", "false");
    return values;
}

}  // namespace kvsettings
