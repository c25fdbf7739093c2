// The player's only top-level window: frameless, owning the panorama player,
// its GL host widget, every bar, pop-up and dialog, and the current medium.
#pragma once

#include "FramelessWidget.h"

#include <QSize>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class Ui_MainWindow;

class MainWindow : public FramelessWidget {
    Q_OBJECT

public:
    MainWindow(QWidget* parent, const QString& locale, const QString& iniPath, const QSize& size);
    ~MainWindow() override;

    void initPlayList();
    void openFromCommandLine(const QString& path, int flag);
    void requestVersionFile();
    QString getUiLanguage() const { return uiLanguage; }

private slots:
    void OnSoftwareUpdate(QNetworkReply* reply);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString uiLanguage;
    Ui_MainWindow* ui = nullptr;
    QSize windowSize;
    QString iniPath;
    QNetworkAccessManager* networkManager = nullptr;
};
