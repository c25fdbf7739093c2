#include "platform/kv_apppaths.h"

#include <QCoreApplication>
#include <QDir>

namespace kvplatform {

QString applicationDir() {
    const QString over = qEnvironmentVariable(kAppDirVariable);
    if (!over.isEmpty()) return QDir::cleanPath(over);
    return QCoreApplication::applicationDirPath();
}

QString helperProgramPath(const char* name) { return applicationDir() + "/" + QLatin1String(name); }

QString userConfigDir() { return QDir::cleanPath(QDir::homePath() + "/AppData/Local/KavoPlay/"); }

QString userConfigPath(const QString& name) { return userConfigDir() + "/" + name; }

}  // namespace kvplatform
