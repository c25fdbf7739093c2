// Catches QDesktopServices::openUrl calls for a scheme while it lives.
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace kvtest {

// Registers itself as the handler of each scheme; Qt then invokes the slot by the name string
// "openUrl", so both must change together. Caught URLs collect in `urls` in call order. The
// destructor unregisters the same schemes.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    explicit UrlCatcher(const QStringList& schemes = {"http", "https", "file"}) : schemes(schemes) {
        for (const QString& s : schemes) QDesktopServices::setUrlHandler(s, this, "openUrl");
    }
    ~UrlCatcher() override {
        for (const QString& s : schemes) QDesktopServices::unsetUrlHandler(s);
    }
    QList<QUrl> urls;

public slots:
    void openUrl(const QUrl& url) { urls.append(url); }

private:
    QStringList schemes;
};

}  // namespace kvtest
