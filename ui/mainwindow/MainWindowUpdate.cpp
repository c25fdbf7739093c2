// The start-up update check and the first-start feedback hand-over.
#include "ui/mainwindow/MainWindow.h"

#include "ui/common/Feedback.h"
#include "ui/mainwindow/SoftwareUpdate.h"
#include "platform/kv_apppaths.h"
#include "ui/common/KvSettings.h"

#include <QApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

void MainWindow::requestVersionFile() {
    // One manager serves repeated checks, so finished is connected once and each reply reaches
    // OnSoftwareUpdate a single time.
    if (!networkManager) {
        // Kept as long as the window (the process, in practice).
        networkManager = new QNetworkAccessManager(this);
        connect(networkManager, &QNetworkAccessManager::finished, this, &MainWindow::OnSoftwareUpdate);
    }
    // The host is a setting; without an acceptable one no request goes out.
    const QUrl url = SoftwareUpdate::versionFileUrl(kvsettings::updateHosts(iniPath));
    if (url.isValid()) networkManager->get(QNetworkRequest(url));
}

void MainWindow::OnSoftwareUpdate(QNetworkReply* reply) {
    // Deletion waits for the event loop, so the body can still be read below and none of the early
    // returns leaks the reply.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) return;
    const QByteArray body = reply->readAll();
    if (body.isEmpty()) return;
    const SoftwareUpdate::VersionFile file = SoftwareUpdate::parseVersionFile(body);
    if (!file.accepted) return;
    qDebug() << "lastest version:" << file.latest;
    if (!SoftwareUpdate::offersUpdate(file)) return;

    // Only the result 1 goes on to the download; closing the question in another way leaves the
    // program running unchanged.
    if (Feedback::run(this, Feedback::question(tr("A software update is available. Proceed to download the update?")))
        != 1)
        return;

    const QString appDir = kvplatform::applicationDir();
    const QString updater = SoftwareUpdate::findUpdater(appDir);
    // Looked up before anything is closed: without an updater the window simply stays open.
    if (updater.isEmpty()) return;
    const QString package = SoftwareUpdate::packageUrl(kvsettings::updateHosts(iniPath));
    // Started detached so that the updater outlives this process, whose window closes right after.
    // The application directory is both its last argument and its working directory.
    QProcess::startDetached(updater, SoftwareUpdate::updaterArguments(file.newVersion, uiLanguage, package, appDir),
                            appDir);
    OnCloseBtnClicked();
}

void MainWindow::checkFirstStartFeedback() {
    // The language comes from the application's "locale" property, which reads as an empty string
    // when it was not set.
    SoftwareUpdate::runFirstStartFeedback(kvplatform::userConfigPath(kvplatform::UserFile::FirstStart),
                                          kvplatform::applicationDir(),
                                          qApp->property("locale").toString());
}
