// Where the program finds its helper programs and keeps its per-user files.
// The helper programs carry no ".exe" on Linux; every name lives here.
#pragma once

#include "platform/kv_userpaths.h"

#include <QString>

namespace kvplatform {

// Outside programs expected beside the player.
inline constexpr const char kFeedbackProgram[] = "Feedback";
inline constexpr const char kRegistOpenProgram[] = "RegistKavoPlayOpen";
inline constexpr const char kConverterProgram[] = "Converter";
inline constexpr const char kUpdateProgram[] = "Update";
inline constexpr const char kExiftoolProgram[] = "exiftool";

// Environment variable that replaces the application folder (tests, relocated installs).
inline constexpr const char kAppDirVariable[] = "KAVOPLAY_APP_DIR";

// The folder holding the program and its helpers: $KAVOPLAY_APP_DIR when set,
// else the running program's own folder.
QString applicationDir();
// applicationDir() + "/" + name.
QString helperProgramPath(const char* name);

// The per-user folder: Qt's home folder + the player's folder, cleaned.
QString userConfigDir();
// userConfigDir() + "/" + the file's or folder's name.
QString userConfigPath(UserFile file);
QString userConfigPath(UserFolder folder);

// The photo plugins' download cache, in Qt's cache folder.
QString imageCacheDir();

}  // namespace kvplatform
