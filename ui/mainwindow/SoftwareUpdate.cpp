/*
 * Reads the published version file, decides whether it offers an update, builds the download
 * addresses and the updater's arguments, and starts the feedback program on a first start. It does
 * no downloading itself: a caller fetches versionFileUrl, passes the body to parseVersionFile and
 * the result to offersUpdate. The functions share no mutable state; the only thing kept between
 * runs is the marker file of the first start.
 */
#include "ui/mainwindow/SoftwareUpdate.h"

#include "platform/kv_apppaths.h"
#include "ui/common/Product.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

namespace SoftwareUpdate {

namespace {
const char kMarker[] = "KavoPlay=";
const char kVersionFilePath[] = "/install/DaVuzeVirader.izo";
const char kPackagePath[] = "/install/test-kavoplay/KavoPlay.zip";
const char kFirstStartPending[] = "Kavoplay_Install_CallingFeedback=true";
const char kFirstStartDone[] = "Kavoplay_Install_CallingFeedback=false";

bool isLoopbackHost(const QString &host)
{
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// A host setting may carry a scheme ("https://files.example") or not.
QUrl hostUrl(const QString &host, bool allowLoopbackHttp)
{
    // Text without a scheme is taken as https. Plain http passes only for a loopback host and only
    // with the flag set; everything else yields an empty QUrl, which callers detect with
    // isValid().
    QString text = host.trimmed();
    if (text.isEmpty()) return QUrl();
    if (!text.contains("://")) text.prepend("https://");
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == "https") return url;
    if (scheme == "http" && allowLoopbackHttp && isLoopbackHost(url.host())) return url;
    return QUrl();
}

QUrl withPath(QUrl base, const char *path)
{
    // Trailing slashes go because the appended path starts with one: a base path of "/a/" becomes
    // "/a/install/...", not "/a//install/...".
    QString p = base.path();
    while (p.endsWith('/')) p.chop(1);
    base.setPath(p + QString::fromLatin1(path));
    return base;
}
}  // namespace

// After the marker, "1.2500=Setup_V1.2.5.exe" gives value 125000, installer "Setup_V1.2.5.exe" and
// newVersion "1.2.5".
VersionFile parseVersionFile(const QByteArray &body)
{
    VersionFile f;
    const QString text = QString::fromUtf8(body);
    if (!text.contains(kvproduct::kName)) return f;
    const QStringList parts = text.split(kMarker, Qt::KeepEmptyParts);
    // The marker must occur exactly once; otherwise the result stays unaccepted.
    if (parts.size() != 2) return f;
    f.accepted = true;
    f.latest = parts[1];

    bool ok = false;
    const double number = f.latest.left(6).toDouble(&ok);
    // The first six characters must form a number as a whole, or the value is 0. The cast drops
    // any fraction left after scaling.
    f.value = ok ? static_cast<int>(number * 100000) : 0;

    QString installer = f.latest.mid(f.latest.indexOf('=') + 1);
    installer = installer.left(installer.indexOf(".exe") + 4);
    f.installer = installer;

    const int from = installer.indexOf("_V") + 2;
    f.newVersion = installer.mid(from, installer.indexOf(".exe") - from);
    return f;
}

bool isVersionText(const QString &text)
{
    static const QRegularExpression re("^[0-9]+(\\.[0-9]+)*$");
    return re.match(text).hasMatch();
}

bool offersUpdate(const VersionFile &file)
{
    // accepted says only that the product name and marker were found, so the version cut from the
    // installer name is checked separately for digits and single dots before an update is offered.
    return file.accepted && file.value > kThreshold && isVersionText(file.newVersion);
}

QUrl versionFileUrl(const Hosts &hosts)
{
    const QUrl base = hostUrl(hosts.versionHost, hosts.allowLoopbackHttp);
    return base.isValid() ? withPath(base, kVersionFilePath) : QUrl();
}

QString packageUrl(const Hosts &hosts)
{
    const QUrl base = hostUrl(hosts.packageHost, hosts.allowLoopbackHttp);
    return base.isValid() ? withPath(base, kPackagePath).toString() : QString();
}

QString findUpdater(const QString &appDir)
{
    // The copy in the Update folder wins over one beside the application.
    const QString inFolder = appDir + "/Update/" + kvplatform::kUpdateProgram;
    if (QFileInfo(inFolder).isFile()) return inFolder;
    const QString beside = appDir + "/" + kvplatform::kUpdateProgram;
    if (QFileInfo(beside).isFile()) return beside;
    return QString();
}

QStringList updaterArguments(const QString &newVersion, const QString &uiLanguage,
                             const QString &packageUrl, const QString &appDir)
{
    return {kvproduct::kName, kvproduct::kVersion, newVersion, uiLanguage, packageUrl, appDir};
}

bool runFirstStartFeedback(const QString &markerPath, const QString &appDir,
                           const QString &locale)
{
    QFile marker(markerPath);
    // ReadWrite creates a missing marker, whose empty first line then counts as a pending first
    // start.
    if (!marker.open(QIODevice::ReadWrite | QIODevice::Text)) return false;
    QTextStream in(&marker);
    in.setCodec("UTF-8");
    const QString first = in.readLine();
    // Any other first line, the done text included, means there is nothing to run.
    if (!(first == kFirstStartPending || first.isEmpty())) return false;

    const QString feedback = appDir + "/" + kvplatform::kFeedbackProgram;
    if (!QFileInfo(feedback).isFile()) return false;  // try again next start
    QProcess::startDetached(feedback, kvproduct::feedbackArguments(kvproduct::FeedbackMode::FirstStart, locale),
                            appDir);
    // Written aside and renamed over the marker: a crash mid-write keeps it.
    QSaveFile done(marker.fileName());
    if (done.open(QIODevice::WriteOnly)) {
        // A write that fails only when flushed would still be committed.
        if (done.write(kFirstStartDone) == qint64(sizeof kFirstStartDone - 1) && done.flush())
            done.commit();
        else
            done.cancelWriting();
    }
    // True means the feedback program was found and its start requested, whether or not the marker
    // could be rewritten; an unchanged marker makes the next start run it again.
    return true;
}

}  // namespace SoftwareUpdate
