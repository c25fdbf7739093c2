/*
 * Builds the program's paths from the application folder, the user's home and the system's cache
 * folder; each call works its path out anew, and none creates the folder or checks that it exists.
 */
#include "platform/kv_apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace kvplatform {

QString applicationDir() {
    const QString over = qEnvironmentVariable(kAppDirVariable);
    // An empty variable counts as unset. The fallback needs a QCoreApplication to exist already.
    if (!over.isEmpty()) return QDir::cleanPath(over);
    return QCoreApplication::applicationDirPath();
}

QString helperProgramPath(const char* name) { return applicationDir() + "/" + QLatin1String(name); }

QString userConfigDir() { return QDir::cleanPath(QDir::homePath() + QLatin1String(kUserFolderBelowHome)); }

QString userConfigPath(UserFile file) { return userConfigDir() + "/" + QLatin1String(userFileName(file)); }

QString userConfigPath(UserFolder folder) { return userConfigDir() + "/" + QLatin1String(userFolderName(folder)); }

QString imageCacheDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QLatin1String(kImageCacheBelowCache));
}

}  // namespace kvplatform
