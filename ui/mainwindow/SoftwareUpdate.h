// The start-up update check and the first-start feedback hand-over: what the
// maker's version file says, which updater to start with which arguments,
// and the first-start marker. The main window owns the request and the
// dialogs; everything here is plain logic over files, texts and programs.
#pragma once

#include "ui/common/KvSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace SoftwareUpdate {

// Offered when the version file's value is above this.
constexpr int kThreshold = 206000;

struct VersionFile {
    bool accepted = false;  // "KavoPlay=" found exactly once
    QString latest;         // everything after "KavoPlay="
    int value = 0;          // its first six characters as a number x 100000
    QString installer;      // installer name, up to and including ".exe"
    QString newVersion;     // the installer's text between "_V" and ".exe"
};

VersionFile parseVersionFile(const QByteArray &body);
// True when the file is accepted, its value above the threshold and its new
// version text safe to hand to the updater.
bool offersUpdate(const VersionFile &file);
// Digits separated by single dots ("2.0.6"): nothing else reaches the
// updater's command line.
bool isVersionText(const QString &text);

// Where the version file and the installer package live: settings, read by
// kvsettings::updateHosts. An empty host means no request. Only https is
// accepted, unless the settings allow plain http to a loopback address
// (for tests).
using Hosts = kvsettings::UpdateHosts;
// The version file's address, or an invalid URL when no request may be made.
QUrl versionFileUrl(const Hosts &hosts);
QString packageUrl(const Hosts &hosts);

// The updater in "<appDir>/Update/", else beside the program (without the
// Windows suffix the two cannot both exist); "" when neither does.
QString findUpdater(const QString &appDir);
QStringList updaterArguments(const QString &newVersion, const QString &uiLanguage,
                             const QString &packageUrl, const QString &appDir);

// First-start feedback: when the first-start marker at markerPath asks for
// it (its first line "Kavoplay_Install_CallingFeedback=true" or empty, a
// missing file counts as empty) and the feedback program exists in appDir,
// starts it detached in mode "0" and marks the marker "false". Returns true
// when the program was started.
bool runFirstStartFeedback(const QString &markerPath, const QString &appDir,
                           const QString &locale);

}  // namespace SoftwareUpdate
