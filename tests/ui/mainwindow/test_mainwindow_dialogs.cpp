// The window's launchers and what it takes from its dialogs: the decoder
// choice at start-up and from the decoder dialog (down to the decoder that
// plays), the language switch, the headset toggle, the update check against a
// loopback server with a stub updater, and the first-start feedback marker.
#include "ui/dialogs/DecodeDialog.h"
#include "ui/common/Feedback.h"
#include "ui/mainwindow/FileInformation.h"
#include "ui/mainwindow/BottomBar.h"
#include "panoplayer/HtcPanoPlayer.h"
#include "panoplayer/HtcQglRenderer.h"
#include "resources/KvResources.h"
#include "ui/dialogs/LanguageDialog.h"
#include "ui/dialogs/PlaySetDialog.h"
#include "ui/dialogs/SkipFrameConfigDlg.h"
#include "ui/dialogs/VideoTypeDlg.h"
#include "ui/common/KvSettings.h"
#include "base/Logger.h"
#include "ui/mainwindow/MainWindow.h"
#include "app/Startup.h"
#include "ui/mainwindow/TitleBar.h"
#include "ui/common/TypeBar.h"
#include "tests/common/qt_test_support.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/common/test_support.h"
#include "tests/common/url_catcher.h"
#include "tests/ui/mainwindow/main_window_access.h"
#include "tests/common/named_child.h"
#include "tests/common/fake_system_info.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QWidget>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QLabel>
#include <QPushButton>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <mutex>

namespace {

using Access = MainWindowTestAccess;

// Filled in by runWindowTests through the pointer main hands it. The window's settings files lie
// below it, and SetUp deletes the whole folder, so nothing kept here survives from one test to the
// next.
std::string g_home;
// Set by main's callback. The log grows over the whole run, so a test notes the file's size before
// it acts and later reads from that offset on, or it would find lines of earlier tests.
std::string g_log;

// An empty name gives the settings folder itself, which SetUp uses to create it.
QString configPath(const QString& name) {
    return QString::fromStdString(g_home) + "/AppData/Local/KavoPlay/" + name;
}

// A missing file and an empty one both read as an empty string. A test that must tell them apart
// checks QFile::exists first, as the first-start test does.
QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// The ASSERT leaves this helper only: when the file cannot be opened the test is marked as failed,
// yet the caller runs on.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Runs `act` on the next modal dialog of type T once it is shown.
template <typename T>
void onNextModal(std::function<void(T*)> act) {
    // Arm this before the call that opens the dialog: that call blocks in the dialog's own event
    // loop, and the timer fires inside it. The timer is on the heap because this function has
    // returned by then. It runs until a dialog of type T shows up, so a watch whose dialog never
    // comes would answer one in a later test.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Another kind of modal dialog on top fails the cast, and the timer simply tries again 20
        // ms later.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            // Stopped before act runs, since act may enter an event loop of its own and a further
            // timeout would then call it a second time.
            timer->stop();
            // Deleted later, not here: the timer is still emitting the signal, and deleting it
            // would destroy the running lambda together with the act it holds.
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start(20);
}

// The window's slots, as its bars and menus reach them.
void invoke(MainWindow* window, const char* slot) {
    // The direct connection runs the slot inside this call, so a slot that opens a modal dialog
    // returns only once that dialog has been answered. A name that matches no slot without
    // arguments fails with the name in the message.
    ASSERT_TRUE(QMetaObject::invokeMethod(window, slot, Qt::DirectConnection)) << slot;
}

// qDebug lines, where the window writes the decoder each opening reports.
std::mutex g_debugMutex;
// Guarded by g_debugMutex, because Qt calls a message handler on whichever thread writes the
// message.
QStringList g_debugLines;
// The type is ignored, so warnings land in the list beside the qDebug lines while the handler is
// installed.
void captureDebug(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    g_debugLines << text;
}

// A stub program that records its arguments, one a line, in `record`.
void writeStub(const QString& path, const QString& record) {
    // The updater's stub lies in a subfolder that does not exist yet, and opening a file does not
    // create its folder.
    QDir().mkpath(QFileInfo(path).path());
    // The arguments go to a .tmp file that is renamed at the end. The tests wait for the record to
    // exist and read it at once, so it must never be visible half written. The arguments 0 and
    // KavoPlay, for example, give the text "0\nKavoPlay\n".
    writeText(path, ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\nmv '" +
                     record + ".tmp' '" + record + "'\n")
                        .toUtf8());
    // Without the execute bit the script could not be started as a program.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Gives each test an empty settings folder and a program folder of its own. SetUp makes no window:
// what a window does at start depends on the files it finds, so a test first writes its files and
// stubs and then calls makeWindow.
class WindowDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the decoder file, the settings and the first-start marker an earlier test left,
        // as each of them changes what a new window does.
        QDir(QString::fromStdString(g_home)).removeRecursively();
        QDir().mkpath(configPath(""));
        appDir = std::make_unique<kvtest::TempDir>();
        // Points the program's folder at the temporary one, so that stubs written there are found
        // as the updater and the feedback program. It has to be set before a window looks for
        // them.
        qputenv("KAVOPLAY_APP_DIR", QByteArray::fromStdString(appDir->path()));
    }
    void TearDown() override {
        // The pointer is null if a test stopped before makeWindow or in the middle of a restart.
        // The window goes before the variable is unset, so it lives its whole life with the same
        // program folder.
        if (window) window->close();
        window.reset();
        qunsetenv("KAVOPLAY_APP_DIR");
    }
    // Assigning to window builds the new one before the old one is destroyed. A test that plays a
    // restart therefore calls window.reset() first, so that two windows never share the settings
    // files.
    void makeWindow() {
        window = std::make_unique<MainWindow>(nullptr, "en_US", configPath("KavoPlay.ini"), QSize(960, 640));
        window->setRotationFlags(false, false);
        window->setCycleProjectionFlag(false);
        window->initPlayList();
        window->show();
        ASSERT_TRUE(kvtest::waitForExposed(window.get()));
    }
    // Only forms the path; writeStub creates the folders on the way.
    QString app(const QString& name) const { return QString::fromStdString(appDir->path()) + "/" + name; }

    // Declared before window, so that the members' reverse destruction would also remove the
    // window first and its program folder after it.
    std::unique_ptr<kvtest::TempDir> appDir;
    std::unique_ptr<MainWindow> window;
};

// Runs the decoder intake many times in one window, with the graphics check faked, and then once
// more through a real start.
TEST_F(WindowDialogs, StartUpIntakeOfTheDecoderFile) {
    makeWindow();
    // cuda is what the faked check answers and file the text found on disk. The other three are
    // the results: the decoder in use, the line the window keeps and the file's text afterwards.
    struct Case {
        bool cuda;
        QByteArray file;
        const char* decoder;
        const char* line;
        const char* fileAfter;
    };
    // With CUDA the three decoder names are taken as they are, "true" becomes cuda, "false"
    // becomes qsv and an empty file becomes soft. Text that is not understood changes nothing:
    // "junk" leaves the preset cuda, an empty line and the file as it was. An accepted value is
    // not written back, so its line ending stays, and of two lines the first counts. Without CUDA
    // the result is qsv whatever the file says.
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
        // Puts the state back before each row, so that no row inherits the result of the one
        // before. The "junk" row needs it most: its expected cuda is this very value, left
        // untouched.
        Access::setDecoder(*window, "cuda");
        Access::clearDecodeTypeLine(*window);
        DecodeDialog* dialog = Access::decodeDialog(*window);
        // The list of adapters is empty in every row, so the CUDA answer alone makes the
        // difference. detectGpu has to come after the fake is in place and before the file is
        // read, because the reading depends on what it found.
        dialog->setSystemInfo(std::make_unique<kvtest::FakeSystemInfo>(QList<kvplatform::DisplayAdapter>{}, c.cuda));
        dialog->detectGpu();
        Access::readDecodeType(*window);
        EXPECT_EQ(Access::decoder(*window), c.decoder);
        EXPECT_EQ(Access::decodeTypeLine(*window), c.line);
        EXPECT_EQ(readText(configPath("DecodeType.txt")), c.fileAfter);
    }
    // This machine has no CUDA: a real start-up leaves "qsv".
    window.reset();
    // The last row left qsv in the file. Only with cuda written again does the qsv found below
    // show that the start-up changed it.
    writeText(configPath("DecodeType.txt"), "Decode_CUDA=cuda");
    makeWindow();
    EXPECT_EQ(Access::decoder(*window), "qsv");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=qsv");
}

TEST_F(WindowDialogs, ChoosingCpuMakesTheNextClipPlayInSoftware) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    makeWindow();
    // The emptied settings folder and a machine without CUDA lead to qsv. The checks below need a
    // start other than soft, or the change could not be seen.
    ASSERT_EQ(Access::decoder(*window), "qsv");
    // Declined: nothing changes.
    onNextModal<DecodeDialog>([](DecodeDialog* d) {
        // The CPU entry is really selected before the dialog is declined, so the check shows that
        // a choice made but not confirmed is dropped.
        kvtest::child<QRadioButton*>(d, "cpu_radio_")->setChecked(true);
        d->reject();
    });
    invoke(window.get(), "OnDecode");
    EXPECT_EQ(Access::decoder(*window), "qsv");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=qsv");

    onNextModal<DecodeDialog>([](DecodeDialog* d) {
        kvtest::child<QRadioButton*>(d, "cpu_radio_")->setChecked(true);
        d->accept();
    });
    invoke(window.get(), "OnDecode");
    // The choice has to arrive in three places: the decoder in use, the line kept in memory and
    // the file the next start reads.
    EXPECT_EQ(Access::decoder(*window), "soft");
    EXPECT_EQ(Access::decodeTypeLine(*window), "Decode_CUDA=soft");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=soft");

    {
        // The block ends the lock before the handler goes in. captureDebug takes the same mutex,
        // and a message written on this thread while the lock was held would block for good.
        std::lock_guard<std::mutex> lock(g_debugMutex);
        g_debugLines.clear();
    }
    // Installed around the opening alone, so the list holds what this clip caused and the former
    // handler gets everything after it.
    QtMessageHandler old = qInstallMessageHandler(captureDebug);
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) != nullptr; }));
    qInstallMessageHandler(old);
    EXPECT_TRUE(window->isSoftDecodeChosen());
    // Every decoder the clip opened with was the software one.
    std::lock_guard<std::mutex> lock(g_debugMutex);
    // contains compares whole lines, so a longer message that merely has the word soft in it does
    // not count.
    EXPECT_TRUE(g_debugLines.contains("soft")) << g_debugLines.join(" | ").toStdString();
    // An opening may report more than one decoder. Finding soft once is not enough, so no line may
    // name a hardware decoder either.
    for (const QString& line : g_debugLines) {
        EXPECT_FALSE(line == "h264_cuvid" || line == "h264_qsv" || line == "cuda" || line == "qsv")
            << line.toStdString();
    }
}

TEST_F(WindowDialogs, LanguageIsWrittenOnlyWhenConfirmedTwice) {
    makeWindow();
    // The temporary QSettings writes its value to the file when it is destroyed at the end of the
    // statement, before the window reads it.
    QSettings(configPath("KavoPlay.ini"), QSettings::IniFormat).setValue(kvsettings::kLocaleKey, "en_US");
    // dialogOk says whether the language dialog is accepted, boxOk whether the question after it
    // is, and locale is what the settings must hold afterwards.
    struct Case {
        bool dialogOk;
        bool boxOk;
        const char* locale;
    };
    // The case that changes the stored language comes last, because the two before it expect the
    // en_US written above. In the first case boxOk has no effect: the dialog is declined and no
    // question follows.
    for (const Case& c : {Case{false, true, "en_US"}, Case{true, false, "en_US"}, Case{true, true, "zh_TCN"}}) {
        SCOPED_TRACE(std::to_string(c.dialogOk) + std::to_string(c.boxOk));
        onNextModal<LanguageDialog>([c](LanguageDialog* d) {
            kvtest::child<QRadioButton*>(d, "TChinese_radio_")->setChecked(true);
            // Returns before a watch for the question is armed. With no question to come, that
            // watch would go on waiting and answer the box of the next case.
            if (!c.dialogOk) {
                d->reject();
                return;
            }
            // Armed before accept, since the question comes up while the slot is still running and
            // the test gets no other turn to answer it.
            onNextModal<Feedback>([c](Feedback* box) {
                EXPECT_EQ(box->size(), QSize(400, 200));
                EXPECT_TRUE(box->text().startsWith("Are you sure you want to switch languages?"));
                kvtest::child<QPushButton*>(box, c.boxOk ? "left_btn_" : "right_btn_")->click();
            });
            d->accept();
        });
        invoke(window.get(), "OnSwitchLanguage");
        // Read through a new QSettings object each time, so the check sees what is stored and not
        // a value the test holds.
        EXPECT_EQ(QSettings(configPath("KavoPlay.ini"), QSettings::IniFormat).value(kvsettings::kLocaleKey).toString(), c.locale);
    }
}

TEST_F(WindowDialogs, HeadsetToggleForcesSoftwareDecoding) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    makeWindow();
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) != nullptr; }));
    ASSERT_EQ(Access::decoder(*window), "qsv");
    // Taken before the toggle, so that the search below covers only what the toggle writes to the
    // log.
    const qint64 logBefore = QFileInfo(QString::fromStdString(g_log)).size();

    invoke(window.get(), "OnOpenHtcActTrigged");
    EXPECT_EQ(Access::decoder(*window), "soft");
    EXPECT_EQ(Access::decodeTypeLine(*window), "Decode_CUDA=soft");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=soft");
    // The dialog's own selection has to follow, or it would show the old decoder the next time it
    // is opened.
    EXPECT_TRUE(kvtest::child<QRadioButton*>(Access::decodeDialog(*window), "cpu_radio_")->isChecked());
    EXPECT_TRUE(window->isSoftDecodeChosen());  // the replay carried the software decoder
    // No headset runtime here: the renderer did not start, the mode is on anyway.
    EXPECT_FALSE(Access::headsetRenderer(*window)->isStarted());
    EXPECT_EQ(Access::headsetPlayer(*window)->htcMode(), 1);
    EXPECT_TRUE(window->isHeadsetModeOn());
    // Headset mode goes with software decoding, so the menu entry that could change the decoder
    // stays disabled until the mode is left.
    EXPECT_FALSE(Access::titleBar(*window)->decodeAction->isEnabled());
    QFile log(QString::fromStdString(g_log));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(logBefore);
    const QString lines = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(lines.contains("titlebar: Open and enter to HTC vive"));
    EXPECT_TRUE(lines.contains("Failed to init steamVR")) << lines.toStdString();
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) != nullptr; }));

    // The same slot leaves the mode again. The decoder is not put back: soft stays both in use and
    // in the file, although the clip began with qsv.
    invoke(window.get(), "OnOpenHtcActTrigged");
    EXPECT_EQ(Access::headsetPlayer(*window)->htcMode(), 0);
    EXPECT_FALSE(window->isHeadsetModeOn());
    EXPECT_TRUE(Access::titleBar(*window)->decodeAction->isEnabled());
    EXPECT_EQ(Access::decoder(*window), "soft");
    EXPECT_EQ(readText(configPath("DecodeType.txt")), "Decode_CUDA=soft");
}

// Serves one HTTP body to every GET and counts the requests.
class VersionServer : public QTcpServer {
public:
    // Listens on the loopback address without naming a port, so the system picks a free one and
    // the tests ask serverPort() for it. Starting can fail, and the constructor cannot report
    // that, so a test may check isListening().
    explicit VersionServer(QByteArray body) : body(std::move(body)) {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every connection that is waiting, so none is left behind if several came in
            // before the signal was handled.
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    // The request is judged by the first piece that arrives, and its first line is
                    // all that is needed. A later piece with the rest of the headers does not
                    // start with GET and gets no second answer.
                    if (!request.startsWith("GET ")) return;
                    // "GET /a HTTP/1.1" split at the blanks has the path "/a" at index 1; value()
                    // gives an empty string where there is no such part.
                    paths << QString::fromLatin1(request.split(' ').value(1));
                    // this->body is the member. Plain body would name the constructor's parameter,
                    // which was moved from and no longer exists when a request comes.
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             QByteArray::number(this->body.size()) + "\r\nConnection: close\r\n\r\n" + this->body);
                    // Closes only after the bytes still waiting have been sent, so the answer is
                    // not cut off.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QByteArray body;
    // Its length is also the number of requests answered.
    QStringList paths;
};

// Follows an accepted offer to its end: version file fetched, box confirmed, updater started with
// its arguments, window closed.
TEST_F(WindowDialogs, UpdateOfferConfirmedStartsTheUpdaterAndCloses) {
    VersionServer server("KavoPlay=2.0700=KavoPlay_Setup_V2.0.7.exe\n");
    ASSERT_TRUE(server.isListening());
    const QString host = "http://127.0.0.1:" + QString::number(server.serverPort());
    {
        // The block destroys the QSettings object and so writes the file before the window is
        // made. The loopback key is needed because a plain http address on this machine is refused
        // without it, as the next test shows.
        QSettings s(configPath("KavoPlay.ini"), QSettings::IniFormat);
        s.setValue(kvsettings::kUpdateHostKey, host);
        s.setValue(kvsettings::kPackageHostKey, host);
        s.setValue(kvsettings::kUpdateLoopbackKey, "true");
    }
    // The updater in its folder (a file beside the program cannot share the
    // folder's name here; which one wins is the update logic's own test).
    const QString inFolder = app("update_args.txt");
    writeStub(app("Update/Update"), inFolder);
    makeWindow();
    // Armed before the request: the answer arrives while waitUntil runs the event loop, and the
    // modal box would hold that loop until somebody answers it.
    onNextModal<Feedback>([](Feedback* box) {
        EXPECT_EQ(box->text(), "A software update is available. Proceed to download the update?");
        kvtest::child<QPushButton*>(box, "left_btn_")->click();
    });
    window->requestVersionFile();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(inFolder); }));
    // Comparing the whole list also shows that there was exactly one request.
    EXPECT_EQ(server.paths, QStringList{"/install/DaVuzeVirader.izo"});
    const QStringList args = readText(inFolder).split('\n', Qt::SkipEmptyParts);
    // In order: the product, the running version, the offered one, the locale, the package's
    // address built from the package host, and the program's folder. The 2.0700 of the version
    // file arrives here as 2.0.7.
    EXPECT_EQ(args, (QStringList{"KavoPlay", "2.0.5", "2.0.7", "en_US", host + "/install/test-kavoplay/KavoPlay.zip",
                                 QString::fromStdString(appDir->path())}));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

// Asks three times: without a host, with a host that is not permitted, and with one that is
// permitted but has too low a version.
TEST_F(WindowDialogs, UpdateIsNotRequestedWithoutAHostOrOfferedBelowTheThreshold) {
    // 2.0600 must bring no offer while 2.0700 in the test above brings one, so the threshold lies
    // between the two.
    VersionServer server("KavoPlay=2.0600=KavoPlay_Setup_V2.0.6.exe");
    const QString record = app("update_args.txt");
    writeStub(app("Update/Update"), record);
    makeWindow();
    window->requestVersionFile();  // no host set
    QTest::qWait(300);  // negative check: no request
    EXPECT_TRUE(server.paths.isEmpty());

    {
        QSettings s(configPath("KavoPlay.ini"), QSettings::IniFormat);
        s.setValue(kvsettings::kUpdateHostKey, "http://127.0.0.1:" + QString::number(server.serverPort()));
    }
    window->requestVersionFile();  // plain http to loopback, not allowed
    QTest::qWait(300);  // negative check: no request
    EXPECT_TRUE(server.paths.isEmpty());

    // Nothing but this key changes between the refused request and the one that goes out, so the
    // empty list above came from the refusal and not from a server that does not answer.
    QSettings(configPath("KavoPlay.ini"), QSettings::IniFormat).setValue(kvsettings::kUpdateLoopbackKey, "true");
    // The window's network manager, whose reply the window has handled once it reports the end.
    auto* network = window->findChild<QNetworkAccessManager*>();
    ASSERT_NE(network, nullptr);
    // Set up before the request, so the end of the reply cannot be missed.
    QSignalSpy replied(network, &QNetworkAccessManager::finished);
    window->requestVersionFile();
    ASSERT_TRUE(waitUntil([&] { return server.paths.size() == 1; })) << server.paths.size();
    // The server having seen the request is too early a moment: only when the reply is finished
    // does a missing box mean that no update was offered.
    ASSERT_TRUE(waitUntil([&] { return !replied.isEmpty(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // 2.06 is no update
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(WindowDialogs, FirstStartMarkerWithAndWithoutTheFeedbackProgram) {
    // Without the program the marker is created empty and tried again later.
    makeWindow();
    // Checked apart from the text, because readText gives an empty string for a missing file as
    // well.
    EXPECT_TRUE(QFile::exists(configPath("Install_FirstStart.txt")));
    EXPECT_EQ(readText(configPath("Install_FirstStart.txt")), "");
    window.reset();

    const QString record = app("feedback_args.txt");
    writeStub(app("Feedback"), record);
    // The program's last argument is taken from this property, as the record below shows.
    qApp->setProperty("locale", "zh_CN");
    makeWindow();
    // With the program present the marker gets its text, and this text is what keeps the next
    // start from calling the program again.
    EXPECT_EQ(readText(configPath("Install_FirstStart.txt")), "Kavoplay_Install_CallingFeedback=false");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(record); }));
    // The leading 0 marks the call from the first start; a call from the Help menu passes 1.
    EXPECT_EQ(readText(record), "0\nKavoPlay\n2.0.5\nzh_CN\n");
    window.reset();

    // Done once: the next start leaves the program alone.
    QFile::remove(record);
    makeWindow();
    QTest::qWait(300);  // negative check: the program is not started
    EXPECT_FALSE(QFile::exists(record));
    // An invalid QVariant removes the property, so later tests do not run with the Chinese locale.
    qApp->setProperty("locale", QVariant());
}


// Help -> Feedback as a user chooses it: the Help button, then the entry.
void chooseFeedback(MainWindow* window) {
    // Goes through the real button and menu instead of calling the slot, so the way the menu opens
    // and closes is tested too.
    TitleBar* tb = Access::titleBar(*window);
    QTest::mouseClick(Access::helpMenuButton(*window), Qt::LeftButton);
    // The entry's place can be relied on only once the menu is laid out and on screen.
    ASSERT_TRUE(kvtest::waitForExposed(tb->helpMenu));
    QTest::mouseClick(tb->helpMenu, Qt::LeftButton, Qt::NoModifier,
                      tb->helpMenu->actionGeometry(tb->feedbackAction).center());
    // Choosing an entry has to close the menu and release the button, or the next choice would
    // begin from an open menu.
    EXPECT_FALSE(tb->helpMenu->isVisible());
    EXPECT_FALSE(Access::helpMenuButton(*window)->isChecked());
}

// Names each visible top-level window by class and object name. The list is sorted because Qt
// promises no order for the widgets, and two snapshots have to compare equal when nothing has
// opened.
QStringList visibleWindows() {
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) names << QString(w->metaObject()->className()) + "/" + w->objectName();
    names.sort();
    return names;
}

TEST_F(WindowDialogs, HelpFeedbackStartsItsProgramOnlyWhenItIsThere) {
    qApp->setProperty("locale", "en_US");
    // A program of that name elsewhere on the search path must not stand in.
    kvtest::TempDir elsewhere;
    // The decoy comes first on the search path, so starting the program by its bare name would run
    // it and leave this record.
    const QString decoyRecord = QString::fromStdString(elsewhere.file("decoy_args.txt"));
    writeStub(QString::fromStdString(elsewhere.file("Feedback")), decoyRecord);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(elsewhere.path()) + ":" + path);
    makeWindow();
    // No notice of any kind: a modal one would be answered and counted here.
    int modals = 0;
    // Unlike onNextModal this watch takes a modal window of any kind and keeps running. It closes
    // what it finds, since a notice left open would block the test instead of failing it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            ++modals;
            m->close();
        }
    });
    watch.start(20);
    // Taken once the main window is on screen, so any further window shows up as a difference.
    const QStringList before = visibleWindows();
    const qint64 logBefore = QFileInfo(QString::fromStdString(g_log)).size();

    chooseFeedback(window.get());
    QTest::qWait(300);  // negative check: no notice, no window
    EXPECT_EQ(modals, 0);
    EXPECT_EQ(visibleWindows(), before);
    EXPECT_TRUE(window->isVisible());

    // With the program beside the player: "1", the product, its version, the locale.
    const QString record = app("feedback_args.txt");
    writeStub(app("Feedback"), record);
    chooseFeedback(window.get());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(record); }));
    // The leading 1 marks the call from the menu, where the first start passes 0.
    EXPECT_EQ(readText(record), "1\nKavoPlay\n2.0.5\nen_US\n");
    EXPECT_EQ(modals, 0);
    // The program started after the first choice ran; the decoy never did.
    EXPECT_FALSE(QFile::exists(decoyRecord));
    QFile log(QString::fromStdString(g_log));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(logBefore);
    // Two choices but one line: the choice made without the program must not be logged as an
    // opening.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count("titlebar: Open the feedback interface"), 1);
    // The environment belongs to the whole process, so the decoy's folder has to leave the path
    // before the next test.
    qputenv("PATH", path);
    qApp->setProperty("locale", QVariant());
}

// Opens a medium as the command line does and waits until it is on screen.
bool openAndWait(MainWindow* window, const QString& path) {
    // Made before the opening, so that a medium reported at once is not missed. If none is
    // reported in time the result is false, which the callers assert on.
    LoadedWatch loaded(*window);
    window->openFromCommandLine(path, 0);
    return waitUntil([&] { return loaded.seen(); });
}

// The size text computed apart from the dialog: bytes stepped by 1024 up to G.
QString expectedSize(qint64 bytes) {
    double v = double(bytes);
    const char* units[] = {"B", "K", "M", "G"};
    int u = 0;
    // The comparison is strict: 1024 bytes stay "1024.00B", while 1025 are divided once and give
    // "1.00K". The index stops at G, so larger files show a growing number of G, such as
    // "2048.00G".
    for (; v > 1024 && u < 3; ++u) v /= 1024;
    return QString::asprintf("%.2f%s", v, units[u]);
}

// The file information dialog's labels, reached by their object names.
QLabel* labelOf(const FileInformation* d, const char* name) { return kvtest::child<QLabel*>(d, name); }
// Page 0 holds the labels for a video, page 1 those for a photo.
int pageOf(const FileInformation* d) { return kvtest::child<QStackedWidget*>(d, "stackedWidget")->currentIndex(); }

TEST_F(WindowDialogs, FileInformationOfAGeneratedClip) {
    kvtest::TempDir dir;
    const std::string clip = dir.file("generated_clip_3840.mp4");
    // Size, frame rate, sample rate and channels are fixed here so that the labels below have
    // texts known beforehand.
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x336699:s=3840x1920:r=25 "
                          "-f lavfi -i sine=f=440:r=48000 -ac 2 -t 1 -c:v libx264 -preset ultrafast "
                          "-pix_fmt yuv420p -c:a aac -b:a 128k -shortest " +
                          kvtest::shellQuote(clip)),
              0);
    makeWindow();
    ASSERT_TRUE(openAndWait(window.get(), QString::fromStdString(clip)));
    // Being on screen does not mean that the plugin's data is filled in. The dialog is opened only
    // once a width is there, or its labels could show zeros.
    ASSERT_TRUE(waitUntil([&] { return Access::pluginMediaInfo(*window).width > 0; }));
    // Shows that the lambda ran. Without it a dialog that never came would skip every check inside
    // and the test would still pass.
    bool checked = false;
    onNextModal<FileInformation>([&](FileInformation* d) {
        checked = true;
        EXPECT_EQ(d->size(), QSize(520, 533));
        EXPECT_EQ(pageOf(d), 0);
        EXPECT_EQ(labelOf(d, "resolution_lab_")->text(), "3840*1920");
        EXPECT_EQ(labelOf(d, "width_lab_")->text(), "3840");
        EXPECT_EQ(labelOf(d, "height_lab_")->text(), "1920");
        EXPECT_EQ(labelOf(d, "frameRate_lab_")->text(), "25fps");
        // Checked first, because a bitrate of 0 would agree with the label's "0kbps" and prove
        // nothing.
        EXPECT_GT(Access::pluginMediaInfo(*window).videoBitrate, 0);
        EXPECT_EQ(labelOf(d, "videoBitrate_lab_")->text(),
                  QString::number(Access::pluginMediaInfo(*window).videoBitrate / 1024) + "kbps");
        // Only the unit is compared: the encoder settles near the 128k asked for, not exactly on
        // it.
        EXPECT_TRUE(labelOf(d, "audioBitrate_lab_")->text().endsWith("kbps"));
        EXPECT_EQ(labelOf(d, "sampleRate_lab_")->text(), "48kHz");
        EXPECT_EQ(labelOf(d, "channel_lab_")->text(), "2");
        EXPECT_EQ(labelOf(d, "encodFormat_lab_")->text(), "H.264");
        EXPECT_EQ(labelOf(d, "timeLen_lab_")->text(), Access::lengthLabel(*window)->text());
        // 23 characters: cut to 16 with the whole name as tool tip and title.
        EXPECT_EQ(labelOf(d, "name_lab_")->text(), "generated_clip_3...");
        EXPECT_EQ(labelOf(d, "name_lab_")->toolTip(), "generated_clip_3840.mp4");
        EXPECT_EQ(labelOf(d, "fileType_lab_")->text(), "mp4format file");
        EXPECT_EQ(labelOf(d, "fileSize_lab_")->text(), expectedSize(QFileInfo(QString::fromStdString(clip)).size()));
        const QString folder = QFileInfo(QString::fromStdString(clip)).absolutePath();
        EXPECT_EQ(labelOf(d, "location_lab_")->toolTip(), folder);
        EXPECT_EQ(labelOf(d, "location_lab_")->text(), folder.size() > 26 ? folder.left(26) + "..." : folder);
        kvtest::saveShot(d, "fileinformation_video");
        // Closes the dialog. The slot called below does not return while it is open.
        kvtest::child<QPushButton*>(d, "confirm_btn_")->click();
    });
    invoke(window.get(), "OnFileInformation");
    EXPECT_TRUE(checked);
    // The closed dialog is kept, hidden, and not deleted at once.
    ASSERT_NE(Access::fileInformationDialog(*window), nullptr);
    EXPECT_FALSE(Access::fileInformationDialog(*window)->isVisible());
}

TEST_F(WindowDialogs, FileInformationOfAPhotoOpensItsFolderOnARightPress) {
    KV_REQUIRE_MEDIA(photo, "gopromax_GSAG2002.JPG");
    makeWindow();
    ASSERT_TRUE(openAndWait(window.get(), QString::fromStdString(photo)));
    ASSERT_TRUE(waitUntil([&] { return Access::pluginMediaInfo(*window).width > 0; }));
    // Loaded a second time through Qt, to have size and depth from a source other than the dialog.
    const QImage image(QString::fromStdString(photo));
    // Has to exist before the press, so that the address of the folder is collected here.
    kvtest::UrlCatcher catcher;
    onNextModal<FileInformation>([&](FileInformation* d) {
        EXPECT_EQ(pageOf(d), 1);
        EXPECT_EQ(labelOf(d, "resolution_lab_img_")->text(),
                  QString::number(image.width()) + "*" + QString::number(image.height()));
        EXPECT_EQ(labelOf(d, "bitDepth_lab_img_")->text(), QString::number(image.bitPlaneCount()));
        EXPECT_FALSE(labelOf(d, "identification_lab_img_")->isVisible());
        // The name has 21 characters; 16 are kept and the dots follow. The type below keeps the
        // suffix in its own case.
        EXPECT_EQ(labelOf(d, "name_lab_img_")->text(), "gopromax_GSAG200...");
        EXPECT_EQ(labelOf(d, "name_lab_img_")->toolTip(), "gopromax_GSAG2002.JPG");
        EXPECT_EQ(labelOf(d, "fileType_lab_img_")->text(), "JPGformat file");
        kvtest::saveShot(d, "fileinformation_photo");
        QTest::mousePress(labelOf(d, "location_lab_img_"), Qt::RightButton);
        kvtest::child<QPushButton*>(d, "confirm_btn_img_")->click();
    });
    invoke(window.get(), "OnFileInformation");
    // Exactly one address also shows that the lambda ran, so no separate flag is needed.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QFileInfo(QString::fromStdString(photo)).absolutePath()));
}

// A JPEG whose frame header says width x height, followed by no picture data.
QByteArray jpegHeaderClaiming(const QString& smallJpeg, int width, int height) {
    QFile f(smallJpeg);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray data = f.readAll();
    // The first start-of-frame segment: FF C0 (baseline) or FF C2 (progressive).
    int sof = -1;
    // Starts behind the two bytes that open every JPEG. The bound keeps the size fields, up to sof
    // + 8, inside the data. This is a plain byte search, so the picture handed in must have no
    // embedded thumbnail with a frame header of its own.
    for (int i = 2; i + 9 < data.size(); ++i)
        if (uchar(data[i]) == 0xFF && (uchar(data[i + 1]) == 0xC0 || uchar(data[i + 1]) == 0xC2)) {
            sof = i;
            break;
        }
    if (sof < 0) return {};
    // After the marker come two bytes of length and one of precision, so the height is at offset 5
    // and the width at 7, high byte first. A height of 6000 is 0x1770 and is stored as 17 70; a
    // width of 12000 is 0x2EE0 and is stored as 2E E0.
    data[sof + 5] = char(height >> 8);
    data[sof + 6] = char(height & 0xFF);
    data[sof + 7] = char(width >> 8);
    data[sof + 8] = char(width & 0xFF);
    // Keep the headers up to the start of scan and a few bytes of it.
    const int sos = data.indexOf(QByteArray("\xFF\xDA", 2), sof);
    // An empty result means that no frame header or no scan was found; the caller asserts on it.
    return sos < 0 ? QByteArray() : data.left(sos + 32);
}

// Brings the process's peak resident memory down to its current use.
bool resetPeakMemory() {
    // Writing 5 makes Linux reset the peak. The flush sends it to the kernel now, so that a
    // refusal shows in the result instead of being lost when the file closes.
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush();
}
// The process's peak resident memory in kB.
long peakMemoryKb() {
    // Reads the VmHWM line: the name's 6 characters are cut off, the blanks trimmed and the number
    // before "kB" taken. The result is -1 if the file or the line is not there.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

TEST_F(WindowDialogs, FileInformationBitDepthComesFromTheHeader) {
    makeWindow();
    kvtest::TempDir dir;
    // Uses EXPECT because an ASSERT returns nothing and cannot stand in a lambda that returns a
    // path.
    const auto make = [&](const std::string& name, const std::string& args) {
        const std::string path = dir.file(name);
        EXPECT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -y " + args + " " + kvtest::shellQuote(path)), 0);
        return QString::fromStdString(path);
    };
    const QString colour = make("colour.jpg", "-f lavfi -i testsrc2=s=256x128 -frames:v 1");
    const QString grey = make("grey.png", "-f lavfi -i testsrc2=s=64x32 -frames:v 1 -pix_fmt gray");
    const QString alpha = make("alpha.png", "-f lavfi -i testsrc2=s=64x32 -frames:v 1 -pix_fmt rgba");
    const QString clip = make("clip.mp4", "-f lavfi -i testsrc2=s=64x32:r=5 -t 1 -c:v libx264 -pix_fmt yuv420p");
    // A 12K photo's header (12000 x 6000), with no picture data after it.
    const QString large = QString::fromStdString(dir.file("large.jpg"));
    {
        const QByteArray header = jpegHeaderClaiming(colour, 12000, 6000);
        ASSERT_FALSE(header.isEmpty());
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(header);
    }
    // Fixes the three depths as plain numbers, so the table below, which takes them from QImage,
    // cannot agree with the dialog on a wrong value.
    EXPECT_EQ(QImage(colour).bitPlaneCount(), 24);
    EXPECT_EQ(QImage(grey).bitPlaneCount(), 8);
    EXPECT_EQ(QImage(alpha).bitPlaneCount(), 32);
    const struct {
        QString path;
        int depth;
    } cases[] = {
        // What the picture has once loaded, by the second way of reading it.
        {colour, QImage(colour).bitPlaneCount()},
        {grey, QImage(grey).bitPlaneCount()},
        {alpha, QImage(alpha).bitPlaneCount()},
        {large, QImage(colour).bitPlaneCount()},  // the same kind of JPEG as colour.jpg
        {clip, 0},
        {QString::fromStdString(dir.file("missing.jpg")), 0},
    };
    // Left at its defaults, so the depth shown can only come from the file.
    KavoPanoPlayer::PluginMediaInfo info;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // A new dialog for each case, so no label keeps the text of the one before.
        FileInformation d(window.get());
        d.setMediaInfo(&info);
        // Without the reset an earlier, higher peak would hide what setFile uses, so the memory
        // check is made only where the reset worked.
        const bool measured = resetPeakMemory();
        const long before = peakMemoryKb();
        d.setFile(false, c.path);
        EXPECT_EQ(labelOf(&d, "bitDepth_lab_img_")->text(), QString::number(c.depth));
        // Decoding the large photo would hold 288 MB at once.
        if (measured && before > 0) {
            // 12000 x 6000 pixels at 4 bytes are 288,000,000 bytes, or 281,250 kB, far over the
            // limit of 65,536 kB. Reading the header alone stays well below it.
            EXPECT_LT(peakMemoryKb() - before, 64 * 1024) << "kB more at the peak";
        }
    }
}

// Each opening makes its dialog; the earlier ones do not pile up in the window.
TEST_F(WindowDialogs, FileInformationDialogsDoNotPileUp) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    makeWindow();
    ASSERT_TRUE(openAndWait(window.get(), QString::fromStdString(clip)));
    int shown = 0;
    for (int i = 0; i < 3; ++i) {
        onNextModal<FileInformation>([&](FileInformation* d) {
            ++shown;
            kvtest::child<QPushButton*>(d, "confirm_btn_")->click();
        });
        invoke(window.get(), "OnFileInformation");
    }
    EXPECT_EQ(shown, 3);
    // At most one, not none: the window may keep the last dialog after it is closed.
    EXPECT_LE(window->findChildren<FileInformation*>().size(), 1);
}

TEST_F(WindowDialogs, FileInformationCutsSizesAndStreams) {
    makeWindow();
    // Straight in /tmp: the program's own temp folder is too long a base
    // for a folder of exactly 26 characters, and one of 27.
    kvtest::TempDir dir("/tmp");
    const QString base = QString::fromStdString(dir.path());
    // With a base of at most 23 characters both folder names below keep at least two letters; a
    // longer base would bring the count down to nothing.
    ASSERT_LT(base.size(), 24);
    // The slash counts as one character: a base of 11 takes 14 letters, and 11 + 1 + 14 gives 26.
    const QString loc26 = base + "/" + QString(26 - base.size() - 1, 'a');
    const QString loc27 = base + "/" + QString(27 - base.size() - 1, 'b');
    QDir().mkpath(loc26);
    QDir().mkpath(loc27);
    struct NameCase {
        QString folder, name;
        QString shownName, nameTip, shownLocation;
    };
    // One case exactly at both limits and one a character beyond. A name of 16 characters is shown
    // whole and has no tool tip; one of 17 is cut and gets it. The folder has its tool tip in both
    // cases.
    const NameCase names[] = {
        {loc26, "abcdefghijkl.mp4", "abcdefghijkl.mp4", "", loc26},
        {loc27, "abcdefghijklm.mp4", "abcdefghijklm.mp...", "abcdefghijklm.mp4", loc27.left(26) + "..."},
    };
    // The values are chosen to show the rounding: 5000000 / 1024 is 4882.8 and shows 4882, 128000
    // / 1024 is exactly 125, and 44100 Hz shows 44.
    KavoPanoPlayer::PluginMediaInfo info;
    info.width = 3840;
    info.height = 1920;
    info.fps = 29.97f;
    info.videoBitrate = 5000000;
    info.audioBitrate = 128000;
    info.sampleRate = 44100;
    info.channels = 6;
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name.toStdString());
        FileInformation d(window.get());
        d.setMediaInfo(&info);
        // The folders exist but the file does not, which is why the size below is zero.
        d.setFile(true, c.folder + "/" + c.name);
        EXPECT_EQ(labelOf(&d, "name_lab_")->text(), c.shownName);
        EXPECT_EQ(labelOf(&d, "name_lab_")->toolTip(), c.nameTip);
        EXPECT_EQ(labelOf(&d, "file_path_label_")->text(), c.name);
        EXPECT_EQ(labelOf(&d, "location_lab_")->text(), c.shownLocation);
        EXPECT_EQ(labelOf(&d, "location_lab_")->toolTip(), c.folder);
        EXPECT_EQ(labelOf(&d, "fileSize_lab_")->text(), "0.00B");  // missing file
        EXPECT_EQ(labelOf(&d, "frameRate_lab_")->text(), "29.97fps");
        EXPECT_EQ(labelOf(&d, "videoBitrate_lab_")->text(), "4882kbps");
        EXPECT_EQ(labelOf(&d, "audioBitrate_lab_")->text(), "125kbps");
        EXPECT_EQ(labelOf(&d, "sampleRate_lab_")->text(), "44kHz");
        EXPECT_EQ(labelOf(&d, "channel_lab_")->text(), "6");
    }

    struct SizeCase {
        qint64 bytes;
        const char* text;
    };
    // Needs 64 bits: 2048 times this value is 2 to the power of 41.
    const qint64 G = qint64(1) << 30;
    // The sizes sit on the edges: 1024 of a unit still show in that unit, one byte over 1024 moves
    // on to K, and past G there is no larger unit.
    for (const SizeCase& c : {SizeCase{0, "0.00B"}, SizeCase{1024, "1024.00B"}, SizeCase{1025, "1.00K"},
                              SizeCase{1536, "1.50K"}, SizeCase{1048576, "1024.00K"}, SizeCase{5 * G, "5.00G"},
                              SizeCase{2048 * G, "2048.00G"}}) {
        const QString path = base + "/size_" + QString::number(c.bytes);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (!f.resize(c.bytes)) continue;  // the file system cannot hold so large a sparse file
        f.close();
        EXPECT_EQ(FileInformation::formatFileSize(path), c.text) << c.bytes;
        QFile::remove(path);
    }
    // With no file name in the path there is no size text at all, while a named file that is
    // missing gives "0.00B".
    EXPECT_EQ(FileInformation::formatFileSize(""), "");
    EXPECT_EQ(FileInformation::formatFileSize(base + "/"), "");

    // A stream: slashes mended, no size or type, and never handed to the folder opener.
    Access::setStreamMedia(*window, true);
    kvtest::UrlCatcher catcher({"file", "rtsp", "http"});
    // Made after the window was switched to stream mode, so the dialog treats the path below as a
    // network address.
    FileInformation d(window.get());
    d.setMediaInfo(&info);
    d.setFile(true, "rtsp:\\\\192.168.1.2\\live\\stream1");
    EXPECT_EQ(labelOf(&d, "name_lab_")->text(), "stream1");
    EXPECT_EQ(labelOf(&d, "location_lab_")->toolTip(), "rtsp://192.168.1.2/live/stream1");
    // No unit here, unlike the "0.00B" of a missing file: a stream has no size to measure.
    EXPECT_EQ(labelOf(&d, "fileSize_lab_")->text(), "0.00");
    EXPECT_EQ(labelOf(&d, "fileType_lab_")->text(), "Network media files");
    d.show();
    QTest::mousePress(labelOf(&d, "location_lab_"), Qt::LeftButton);
    EXPECT_TRUE(catcher.urls.isEmpty());
    // Puts the window back, since no stream was really opened in it.
    Access::setStreamMedia(*window, false);
}

TEST_F(WindowDialogs, SecondaryWindowsTheWindowKeepsHidden) {
    makeWindow();
    // Video type and buffering: made once as children, never shown.
    ASSERT_NE(Access::videoTypeDialog(*window), nullptr);
    // As children of the window they are destroyed together with it.
    EXPECT_EQ(Access::videoTypeDialog(*window)->parent(), window.get());
    EXPECT_FALSE(Access::videoTypeDialog(*window)->isVisible());
    EXPECT_EQ(Access::videoTypeDialog(*window)->size(), QSize(540, 320));
    EXPECT_EQ(kvtest::child<QPushButton*>(Access::videoTypeDialog(*window), "stand_btn_")->text(), "");
    ASSERT_NE(Access::bufferDialog(*window), nullptr);
    EXPECT_EQ(Access::bufferDialog(*window)->parent(), window.get());
    EXPECT_FALSE(Access::bufferDialog(*window)->isVisible());
    EXPECT_FALSE(Access::bufferDialog(*window)->isLoading());
    EXPECT_EQ(Access::bufferDialog(*window)->size(), QSize(60, 64));
    // The playback settings dialog is not one of the window's.
    EXPECT_EQ(window->findChild<PlaySetDialog*>(), nullptr);

    // The frame-skip launcher runs the window's own dialog; declining keeps PlaySet.ini.
    const QString playSet = configPath("PlaySet.ini");
    // A known value to start from, so that anything written in spite of the refusal would show.
    QSettings(playSet, QSettings::IniFormat).setValue(kvsettings::kSkipFrameKey, "false");
    onNextModal<SkipFrameConfigDlg>([this](SkipFrameConfigDlg* d) {
        // The launcher has to run the dialog the window already holds, not a second one.
        EXPECT_EQ(d, Access::skipFrameDialog(*window));
        d->reject();
    });
    invoke(window.get(), "OnPlaySet");
    EXPECT_EQ(QSettings(playSet, QSettings::IniFormat).value(kvsettings::kSkipFrameKey).toString(), "false");
    kvtest::saveShot(Access::videoTypeDialog(*window), "mainwindow_videotype");
}

}  // namespace

int main(int argc, char** argv) {
    // The callback receives the run's scratch folder and starts the log there. The tests that read
    // g_log depend on the logger already writing to it.
    const int rc = runWindowTests(argc, argv, &g_home, [](const std::string& scratch) {
        g_log = scratch + "/kavoplay.log";
        Logger::initialise(g_log);
    });
    // Comes after the tests have run, since their windows write to the log until they are gone.
    // The result is kept in rc so that the log can be closed before main returns it.
    Logger::finalise();
    return rc;
}
