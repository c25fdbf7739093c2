// Every file and folder kept per user, named here and nowhere else. They
// lie below the user's home folder where the Windows programs keep theirs:
// the player's in "AppData/Local/KavoPlay", the stitch library's log in a
// folder of its own. No Qt: the crash handler and Torvane use it too; the
// player's Qt paths are in kv_apppaths.h.
#pragma once

#include <string>

namespace kvplatform {

// The player's folder and Torvane's log file, below a home folder.
inline constexpr const char kUserFolderBelowHome[] = "/AppData/Local/KavoPlay";
inline constexpr const char kTorvaneLogBelowHome[] = "/AppData/Local/KaPlay/export_log.txt";
// The photo plugins' download cache, below the user's cache folder.
inline constexpr const char kImageCacheBelowCache[] = "KavoPlay/ImageCache";

// Files in the player's folder.
enum class UserFile {
    ProgramSettings,  // KavoPlay.ini
    PlaySet,          // PlaySet.ini
    PlayList,         // KavoPlay.plist
    FirstStart,       // Install_FirstStart.txt, the first-start marker
    DecodeType,       // DecodeType.txt, the decoder choice
    UrlHistory,       // url_list.txt
};

// Folders in the player's folder.
enum class UserFolder {
    Logs,    // one log file per start
    Dump,    // crash reports
    Screen,  // desktop grabs taken at a crash
};

inline const char* userFileName(UserFile file) {
    switch (file) {
    case UserFile::ProgramSettings: return "KavoPlay.ini";
    case UserFile::PlaySet: return "PlaySet.ini";
    case UserFile::PlayList: return "KavoPlay.plist";
    case UserFile::FirstStart: return "Install_FirstStart.txt";
    case UserFile::DecodeType: return "DecodeType.txt";
    case UserFile::UrlHistory: return "url_list.txt";
    }
    return "";
}

inline const char* userFolderName(UserFolder folder) {
    switch (folder) {
    case UserFolder::Logs: return "Logs";
    case UserFolder::Dump: return "Dump";
    case UserFolder::Screen: return "Screen";
    }
    return "";
}

// home + the player's folder + "/" + the folder, joined as given.
inline std::string userFolderBelow(const std::string& home, UserFolder folder) {
    return home + kUserFolderBelowHome + "/" + userFolderName(folder);
}

}  // namespace kvplatform
