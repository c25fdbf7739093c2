// Where the program finds its helper programs and keeps its per-user files.
// The helper programs carry no ".exe" on Linux; every name lives here.
#pragma once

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

// The per-user folder: home + "/AppData/Local/KavoPlay", cleaned.
QString userConfigDir();
// userConfigDir() + "/" + name.
QString userConfigPath(const QString& name);

}  // namespace kvplatform
