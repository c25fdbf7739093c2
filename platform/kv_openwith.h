// The desktop's "Open with" entry for the player: a desktop entry file in the
// user's applications folder whose name is "Open with KavoPlay".
#pragma once

#include <QString>

namespace kvplatform {

inline constexpr const char kOpenWithName[] = "Open with KavoPlay";

// $XDG_DATA_HOME/applications, or home + "/.local/share/applications".
QString userApplicationsDir();
// True when a "*.desktop" file there carries exactly the line "Name=Open with KavoPlay"
// in its [Desktop Entry] group.
bool openWithEntryExists();

}  // namespace kvplatform
