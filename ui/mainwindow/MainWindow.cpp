#include "MainWindow.h"

#include "Logger.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>

MainWindow::MainWindow(QWidget* parent, const QString& locale, const QString& ini, const QSize& size)
    : FramelessWidget(parent), uiLanguage(locale), windowSize(size), iniPath(ini) {
    ui = new Ui_MainWindow;
    ui->setupUi(this);
    setUpdatesEnabled(true);
    setWindowTitle(QString());
    setFocusPolicy(Qt::StrongFocus);
    centralWidget()->setMouseTracking(true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setMinimumSize(windowSize);
    setMinimumResizeSize(windowSize);
    resize(windowSize);

    ui->displayFrame->hide();
    ui->drop_frame_->show();

    resizeLocked = false;
    QCoreApplication::processEvents();
}

MainWindow::~MainWindow() { delete ui; }

void MainWindow::initPlayList() {}

void MainWindow::openFromCommandLine(const QString& path, int flag) {
    Logger::errorf("RightKey Open Application:%s", path.toLocal8Bit().constData());
    (void)flag;
}

void MainWindow::requestVersionFile() {
    // The version file's address is a setting; without one no request goes out.
    const QString url = QSettings(iniPath, QSettings::IniFormat).value("/update_url").toString();
    if (!networkManager) {
        networkManager = new QNetworkAccessManager(this);
        connect(networkManager, &QNetworkAccessManager::finished, this, &MainWindow::OnSoftwareUpdate);
    }
    if (url.isEmpty()) return;
    networkManager->get(QNetworkRequest(QUrl(url)));
}

void MainWindow::OnSoftwareUpdate(QNetworkReply* reply) { reply->deleteLater(); }

void MainWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(path, QColor(32, 32, 32));
    FramelessWidget::paintEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    setAttribute(Qt::WA_Mapped);
    FramelessWidget::showEvent(event);
}
