// Small per-user settings shared by the dialogs and the main window's pop-ups.
#pragma once

#include <QString>

#include <optional>

namespace kvsettings {

// KavoPlay.ini keys for the maker's web addresses. Empty by default: nothing
// is opened until one is configured.
inline constexpr const char kWebSiteKey[] = "/web_site";    // full address, e.g. "https://www.example.com"
inline constexpr const char kHelpHostKey[] = "/help_host";  // scheme and host, e.g. "https://help.example.com"

// A text value of KavoPlay.ini in the per-user folder ("" when missing).
QString programSetting(const char* key);

// PlaySet.ini in the per-user folder.
QString playSetPath();

enum class Rotation { None, Left, Right };

// "/rotation" is written in two vocabularies: "false"/"left_true"/"right_true"
// by the view-option pop-up and "false"/"true" (left) by the playback settings
// dialog. Anything else reads as no rotation.
Rotation parseRotation(const QString& value);

// "/mode": "true" is on, "false" or empty is off, anything else says nothing.
std::optional<bool> parseCycle(const QString& value);

// "/rotation" and "/mode" as stored; a key that is empty is written as "false".
struct PlaySetValues {
    QString rotation;
    QString mode;
};
PlaySetValues readPlaySet();

}  // namespace kvsettings
