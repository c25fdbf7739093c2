// The per-user settings: every settings file, key and stored text of the
// program is read and written here, and nowhere else.
//
//   file            key                            read by                  written by
//   KavoPlay.ini    "/locale"                      start-up, language box   start-up (when empty), language box
//   KavoPlay.ini    "/web_site"                    about box                (by hand)
//   KavoPlay.ini    "/help_host"                   title bar's help page    (by hand)
//   KavoPlay.ini    "/update_host"                 update check             (by hand)
//   KavoPlay.ini    "/package_host"                update check             (by hand)
//   KavoPlay.ini    "/update_allow_loopback_http"  update check             (by hand, tests)
//   PlaySet.ini     "/rotation", "/mode"           view options, play set   view options, play set
//   PlaySet.ini     "/skip_frame"                  frame-skip box           frame-skip box
//   DecodeType.txt  one line "Decode_CUDA=..."     decoder box, start-up    decoder box, start-up
//
// Each call opens its file afresh, so a value written elsewhere is seen at
// once and a write is on disk when the call returns. Before a write over an
// INI file that does not read whole (random bytes, text that is no INI), the
// file is kept byte for byte as "<file>.bad"; a file that cannot be read, or
// whose copy cannot be made, is not written at all.
#pragma once

#include "panoplayer/DecoderKind.h"

#include <QString>

#include <optional>

namespace kvsettings {

// Keys of KavoPlay.ini.
inline constexpr const char kLocaleKey[] = "/locale";
inline constexpr const char kWebSiteKey[] = "/web_site";    // full address, e.g. "https://www.example.com"
inline constexpr const char kHelpHostKey[] = "/help_host";  // scheme and host, e.g. "https://help.example.com"
inline constexpr const char kUpdateHostKey[] = "/update_host";
inline constexpr const char kPackageHostKey[] = "/package_host";
inline constexpr const char kUpdateLoopbackKey[] = "/update_allow_loopback_http";

// Keys of PlaySet.ini.
inline constexpr const char kRotationKey[] = "/rotation";
inline constexpr const char kModeKey[] = "/mode";
inline constexpr const char kSkipFrameKey[] = "/skip_frame";

QString programSettingsPath();  // KavoPlay.ini
QString playSetPath();          // PlaySet.ini
QString decodeTypePath();       // DecodeType.txt

// --- KavoPlay.ini ---------------------------------------------------------

// "/locale" as stored, "" when missing.
QString locale();
void setLocale(const QString& code);

// The maker's web addresses; "" by default, and then nothing is opened.
QString webSite();
QString helpHost();

// Where the update check asks. An empty host means no request; plain http to
// a loopback address only when "/update_allow_loopback_http" is "true".
struct UpdateHosts {
    QString versionHost;
    QString packageHost;
    bool allowLoopbackHttp = false;
};
UpdateHosts updateHosts(const QString& path = programSettingsPath());

// --- PlaySet.ini ----------------------------------------------------------

enum class Rotation { None, Left, Right };

// The main window's two rotation flags as one choice; left wins.
Rotation rotationOf(bool left, bool right);

// "/rotation" is written in two vocabularies, and both stay as they are:
// the view-option pop-up writes "false"/"left_true"/"right_true", the
// playback settings dialog "false"/"true" (left)/"right_true".
enum class RotationWords { ViewOptions, PlaySettings };

// Either vocabulary; anything else reads as no rotation.
Rotation parseRotation(const QString& value);

// "/mode": "true" is on, "false" or empty is off, anything else says nothing.
std::optional<bool> parseCycle(const QString& value);

// "/rotation" and "/mode" as stored; a key that is empty is written as "false".
struct PlaySetValues {
    QString rotation;
    QString mode;
};
PlaySetValues readPlaySet();
void writePlaySet(Rotation rotation, bool cycle, RotationWords words);

// "/skip_frame": "true" or "false". Anything else says nothing and is left
// as it is; a missing or empty value is written as "true" and also says
// nothing (the caller's default, on, stands).
std::optional<bool> readSkipFrame();
void writeSkipFrame(bool on);

// --- DecodeType.txt -------------------------------------------------------

using KavoPanoPlayer::DecoderKind;

// The line of a choice: "Decode_CUDA=" and the decoder's word.
QString decodeTypeLine(DecoderKind decoder);
// The choice a current line names: cuda, qsv or soft; nothing for any other line.
std::optional<DecoderKind> decoderOfLine(const QString& line);
// What an old line meant: "Decode_CUDA=true" cuda, "Decode_CUDA=false" qsv,
// an empty line soft; nothing for any other line.
std::optional<DecoderKind> decoderOfLegacyLine(const QString& line);

// The file's first line; nothing when it cannot be opened (a missing file is
// created empty).
std::optional<QString> readDecodeTypeLine();
// The file then holds exactly this one line, with no line end. Written aside
// and renamed over it: a crash mid-write keeps the earlier choice.
void writeDecodeTypeLine(const QString& line);

}  // namespace kvsettings
