// The window's launchers and what it takes from its dialogs: the decoder
// choice at start-up and from the decoder dialog (down to the decoder that
// plays), the language switch, the headset toggle, the update check against a
// loopback server with a stub updater, and the first-start feedback marker.
#include "DecodeDialog.h"
#include "Feedback.h"
#include "HtcPanoPlayer.h"
#include "HtcQglRenderer.h"
#include "KvResources.h"
#include "LanguageDialog.h"
#include "Logger.h"
#include "MainWindow.h"
#include "Startup.h"
#include "TitleBar.h"
#include "qt_test_support.h"
#include "test_support.h"
#include "ui_decode_dialog.h"
#include "ui_feedback.h"
#include "ui_language_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <mutex>

namespace {

std::string g_home;
std::string g_log;

QString configPath(const QString& name) {
    return QString::fromStdString(g_home) + "/AppData/Local/KavoPlay/" + name;
}

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Runs `act` on the next modal dialog of type T once it is shown.
template <typename T>
void onNextModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start(20);
}

// The window's slots, as its bars and menus reach them.
void invoke(MainWindow* window, const char* slot) {
    ASSERT_TRUE(QMetaObject::invokeMethod(window, slot, Qt::DirectConnection)) << slot;
}

// qDebug lines, where the window writes the decoder each opening reports.
std::mutex g_debugMutex;
QStringList g_debugLines;
void captureDebug(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    g_debugLines << text;
}

// A stub program that records its arguments, one a line, in `record`.
void writeStub(const QString& path, const QString& record) {
    QDir().mkpath(QFileInfo(path).path());
    writeText(path, ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\nmv '" +
                     record + ".tmp' '" + record + "'\n")
                        .toUtf8());
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class WindowDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(QString::fromStdString(g_home)).removeRecursively();
        QDir().mkpath(configPath(""));
        appDir = std::make_unique<kvtest::TempDir>();
        qputenv("KAVOPLAY_APP_DIR", QByteArray::fromStdString(appDir->path()));
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
        qunsetenv("KAVOPLAY_APP_DIR");
    }
    void makeWindow() {
        window = std::make_unique<MainWindow>(nullptr, "en_US", configPath("KavoPlay.ini"), QSize(960, 640));
        window->rotateLeft = window->rotateRight = window->cycleProjection = false;
        window->initPlayList();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QString app(const QString& name) const { return QString::fromStdString(appDir->path()) + "/" + name; }

    std::unique_ptr<kvtest::TempDir> appDir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowDialogs, StartUpIntakeOfTheDecoderFile) {
    makeWindow();
    struct Case {
        bool cuda;
        QByteArray file;
        const char* decoder;
        const char* line;
        const char* fileAfter;
    };
    const Case cases[] = {
        {true, "Decode_CUDA=cuda", "cuda", "Decode_CUDA=cuda", "Decode_CUDA=cuda"},
        {true, "Decode_CUDA=soft", "soft", "Decode_CUDA=soft", "Decode_CUDA=soft"},
        {true, "Decode_CUDA=qsv", "qsv", "Decode_CUDA=qsv", "Decode_CUDA=qsv"},
        {true, "Decode_CUDA=true", "cuda", "Decode_CUDA=cuda", "Decode_CUDA=cuda"},
        {true, "Decode_CUDA=false", "qsv", "Decode_CUDA=qsv", "Decode_CUDA=qsv"},
        {true, "", "soft", "Decode_CUDA=soft", "Decode_CUDA=soft"},
        {true, "junk", "cuda", "", "junk"},
        {true, "Decode_CUDA=soft\r\n", "soft", "Decode_CUDA=soft", "Decode_CUDA=soft\r\n"},
        {true, "Decode_CUDA=qsv\nDecode_CUDA=cuda\n", "qsv", "Decode_CUDA=qsv", "Decode_CUDA=qsv\nDecode_CUDA=cuda\n"},
        {false, "Decode_CUDA=cuda", "qsv", "Decode_CUDA=qsv", "Decode_CUDA=qsv"},
        {false, "Decode_CUDA=soft", "qsv", "Decode_CUDA=qsv", "Decode_CUDA=qsv"},
        {false, "", "qsv", "Decode_CUDA=qsv", "Decode_CUDA=qsv"},
        {false, "junk", "qsv", "Decode_CUDA=qsv", "Decode_CUDA=qsv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cuda ? "cuda " : "no cuda ") + c.file.toStdString());
        writeText(configPath("DecodeType.txt"), c.file);
        window->decode_str_ = "cuda";
        window->decodeTypeLine.clear();
        window->decodeDialog->is_supportCUDA_ = c.cuda;
        window->InitDecodeType();
        EXPECT_EQ(window->decode_str_, c.decoder);
        EXPECT_EQ(window->decodeTypeLine, c.line);
        EXPECT_EQ(readText(configPath("DecodeType.txt")), c.fileAfter);
    }
    // This machine has no CUDA: a real start-up leaves "qsv".
    window.reset();
    writeText(configPath("DecodeType.txt"), "Decode_CUDA=cuda");
    makeWindow();
    EXPECT_EQ(window->decode_str_, "qsv");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=qsv");
}

TEST_F(WindowDialogs, ChoosingCpuMakesTheNextClipPlayInSoftware) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    makeWindow();
    ASSERT_EQ(window->decode_str_, "qsv");
    // Declined: nothing changes.
    onNextModal<DecodeDialog>([](DecodeDialog* d) {
        d->ui->cpu_radio_->setChecked(true);
        d->reject();
    });
    invoke(window.get(), "OnDecode");
    EXPECT_EQ(window->decode_str_, "qsv");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=qsv");

    onNextModal<DecodeDialog>([](DecodeDialog* d) {
        d->ui->cpu_radio_->setChecked(true);
        d->accept();
    });
    invoke(window.get(), "OnDecode");
    EXPECT_EQ(window->decode_str_, "soft");
    EXPECT_EQ(window->decodeTypeLine, "Decode_CUDA=soft");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=soft");

    {
        std::lock_guard<std::mutex> lock(g_debugMutex);
        g_debugLines.clear();
    }
    QtMessageHandler old = qInstallMessageHandler(captureDebug);
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window->videoPlugin.load() != nullptr, 60000);
    qInstallMessageHandler(old);
    EXPECT_TRUE(window->isSoftDecode);
    // Every decoder the clip opened with was the software one.
    std::lock_guard<std::mutex> lock(g_debugMutex);
    EXPECT_TRUE(g_debugLines.contains("soft")) << g_debugLines.join(" | ").toStdString();
    for (const QString& line : g_debugLines) {
        EXPECT_FALSE(line == "h264_cuvid" || line == "h264_qsv" || line == "cuda" || line == "qsv")
            << line.toStdString();
    }
}

TEST_F(WindowDialogs, LanguageIsWrittenOnlyWhenConfirmedTwice) {
    makeWindow();
    QSettings(configPath("KavoPlay.ini"), QSettings::IniFormat).setValue("/locale", "en_US");
    struct Case {
        bool dialogOk;
        bool boxOk;
        const char* locale;
    };
    for (const Case& c : {Case{false, true, "en_US"}, Case{true, false, "en_US"}, Case{true, true, "zh_TCN"}}) {
        SCOPED_TRACE(std::to_string(c.dialogOk) + std::to_string(c.boxOk));
        onNextModal<LanguageDialog>([c](LanguageDialog* d) {
            d->ui->TChinese_radio_->setChecked(true);
            if (!c.dialogOk) {
                d->reject();
                return;
            }
            onNextModal<Feedback>([c](Feedback* box) {
                EXPECT_EQ(box->size(), QSize(400, 200));
                EXPECT_TRUE(box->ui->feedback_text->text().startsWith("Are you sure you want to switch languages?"));
                (c.boxOk ? box->ui->left_btn_ : box->ui->right_btn_)->click();
            });
            d->accept();
        });
        invoke(window.get(), "OnSwitchLanguage");
        EXPECT_EQ(QSettings(configPath("KavoPlay.ini"), QSettings::IniFormat).value("/locale").toString(), c.locale);
    }
}

TEST_F(WindowDialogs, HeadsetToggleForcesSoftwareDecoding) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    makeWindow();
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window->videoPlugin.load() != nullptr, 60000);
    ASSERT_EQ(window->decode_str_, "qsv");
    const qint64 logBefore = QFileInfo(QString::fromStdString(g_log)).size();

    invoke(window.get(), "OnOpenHtcActTrigged");
    EXPECT_EQ(window->decode_str_, "soft");
    EXPECT_EQ(window->decodeTypeLine, "Decode_CUDA=soft");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=soft");
    EXPECT_TRUE(window->decodeDialog->ui->cpu_radio_->isChecked());
    EXPECT_TRUE(window->isSoftDecode);  // the replay carried the software decoder
    // No headset runtime here: the renderer did not start, the mode is on anyway.
    EXPECT_FALSE(window->htcRenderer->isStarted());
    EXPECT_EQ(window->htcPlayer->htcMode(), 1);
    EXPECT_TRUE(window->isHeadsetModeOn());
    EXPECT_FALSE(window->titleBar->decodeAction->isEnabled());
    QFile log(QString::fromStdString(g_log));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(logBefore);
    const QString lines = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(lines.contains("titlebar: Open and enter to HTC vive"));
    EXPECT_TRUE(lines.contains("Failed to init steamVR")) << lines.toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(window->videoPlugin.load() != nullptr, 60000);

    invoke(window.get(), "OnOpenHtcActTrigged");
    EXPECT_EQ(window->htcPlayer->htcMode(), 0);
    EXPECT_FALSE(window->isHeadsetModeOn());
    EXPECT_TRUE(window->titleBar->decodeAction->isEnabled());
    EXPECT_EQ(window->decode_str_, "soft");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=soft");
}

// Serves one HTTP body to every GET and counts the requests.
class VersionServer : public QTcpServer {
public:
    explicit VersionServer(QByteArray body) : body(std::move(body)) {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    if (!request.startsWith("GET ")) return;
                    paths << QString::fromLatin1(request.split(' ').value(1));
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             QByteArray::number(this->body.size()) + "\r\nConnection: close\r\n\r\n" + this->body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QByteArray body;
    QStringList paths;
};

TEST_F(WindowDialogs, UpdateOfferConfirmedStartsTheUpdaterAndCloses) {
    VersionServer server("KavoPlay=2.0700=KavoPlay_Setup_V2.0.7.exe\n");
    ASSERT_TRUE(server.isListening());
    const QString host = "http://127.0.0.1:" + QString::number(server.serverPort());
    {
        QSettings s(configPath("KavoPlay.ini"), QSettings::IniFormat);
        s.setValue("/update_host", host);
        s.setValue("/package_host", host);
        s.setValue("/update_allow_loopback_http", "true");
    }
    // The updater in its folder (a file beside the program cannot share the
    // folder's name here; which one wins is the update logic's own test).
    const QString inFolder = app("update_args.txt");
    writeStub(app("Update/Update"), inFolder);
    makeWindow();
    onNextModal<Feedback>([](Feedback* box) {
        EXPECT_EQ(box->ui->feedback_text->text(), "A software update is available. Proceed to download the update?");
        box->ui->left_btn_->click();
    });
    window->requestVersionFile();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(inFolder), 20000);
    EXPECT_EQ(server.paths, QStringList{"/install/DaVuzeVirader.izo"});
    const QStringList args = readText(inFolder).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(args, (QStringList{"KavoPlay", "2.0.5", "2.0.7", "en_US", host + "/install/test-kavoplay/KavoPlay.zip",
                                 QString::fromStdString(appDir->path())}));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
}

TEST_F(WindowDialogs, UpdateIsNotRequestedWithoutAHostOrOfferedBelowTheThreshold) {
    VersionServer server("KavoPlay=2.0600=KavoPlay_Setup_V2.0.6.exe");
    const QString record = app("update_args.txt");
    writeStub(app("Update/Update"), record);
    makeWindow();
    window->requestVersionFile();  // no host set
    QTest::qWait(300);
    EXPECT_TRUE(server.paths.isEmpty());

    {
        QSettings s(configPath("KavoPlay.ini"), QSettings::IniFormat);
        s.setValue("/update_host", "http://127.0.0.1:" + QString::number(server.serverPort()));
    }
    window->requestVersionFile();  // plain http to loopback, not allowed
    QTest::qWait(300);
    EXPECT_TRUE(server.paths.isEmpty());

    QSettings(configPath("KavoPlay.ini"), QSettings::IniFormat).setValue("/update_allow_loopback_http", "true");
    window->requestVersionFile();
    QTRY_COMPARE_WITH_TIMEOUT(server.paths.size(), 1, 20000);
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // 2.06 is no update
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(WindowDialogs, FirstStartMarkerWithAndWithoutTheFeedbackProgram) {
    // Without the program the marker is created empty and tried again later.
    makeWindow();
    EXPECT_TRUE(QFile::exists(configPath("Install_FirstStart.txt")));
    EXPECT_EQ(readText(configPath("Install_FirstStart.txt")), "");
    window.reset();

    const QString record = app("feedback_args.txt");
    writeStub(app("Feedback"), record);
    qApp->setProperty("locale", "zh_CN");
    makeWindow();
    EXPECT_EQ(readText(configPath("Install_FirstStart.txt")), "Kavoplay_Install_CallingFeedback=false");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    EXPECT_EQ(readText(record), "0\nKavoPlay\n2.0.5\nzh_CN\n");
    window.reset();

    // Done once: the next start leaves the program alone.
    QFile::remove(record);
    makeWindow();
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(record));
    qApp->setProperty("locale", QVariant());
}

}  // namespace

int main(int argc, char** argv) {
    kvtest::TempDir* home = new kvtest::TempDir;  // lives for the whole run
    g_home = home->path() + "/home";
    g_log = home->path() + "/kavoplay.log";
    ::setenv("HOME", g_home.c_str(), 1);
    ::setenv("KV_AUDIO_DEVICE", "null", 1);
    applyDefaultSurfaceFormat();
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    QApplication app(argc, argv);
    kvInitResources();
    Logger::initialise(g_log);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    Logger::finalise();
    delete home;
    return rc;
}
