/*
 * Reads single values from KavoPlay.ini as text, a missing key giving an empty string, and turns
 * the words stored for a rotation into the Rotation enum.
 */
#include "KvSettings.h"

#include "kv_apppaths.h"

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

}  // namespace kvsettings
