/*
 * Tells whether the user's applications folder holds a desktop entry with the player's name.
 * openWithEntryExists lists the folder given by userApplicationsDir and stops at the first file
 * entryNamed accepts.
 */
#include "platform/kv_openwith.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace kvplatform {

QString userApplicationsDir() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // The base-directory rules ignore a relative value.
    if (data.isEmpty() || QDir::isRelativePath(data)) data = QDir::homePath() + "/.local/share";
    return QDir::cleanPath(data + "/applications");
}

namespace {
bool entryNamed(const QString& path, const QString& name) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            // Other groups, such as actions, may have a Name line of their own, which must not
            // count.
            inEntry = (line == "[Desktop Entry]");
            continue;
        }
        // Compares the whole line, so a translated "Name[de]=" does not match.
        if (inEntry && line == "Name=" + name) return true;
    }
    return false;
}
}  // namespace

bool openWithEntryExists() {
    const QDir dir(userApplicationsDir());
    // A missing folder gives an empty list, hence false.
    const QStringList files = dir.entryList({"*.desktop"}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& file : files) {
        if (entryNamed(dir.filePath(file), QLatin1String(kOpenWithName))) return true;
    }
    return false;
}

}  // namespace kvplatform
