// Addresses typed in the Open URL dialog of the whole window under Xvfb:
// a live stream from a loopback server (ffmpeg) plays, the address lands in
// the history, and an address nobody serves ends in the stream failure notice.
#include "ui/mainwindow/BottomBar.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/dialogs/OpenUrlDialog.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/mainwindow/TitleBar.h"
#include "panoplayer/VideoPlugin.h"
#include "ui/mainwindow/VolumeSllider.h"
#include "tests/common/live_stream_server.h"
#include "tests/common/loopback.h"
#include "tests/ui/mainwindow/notice_counter.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/window_pixels.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/ui/mainwindow/main_window_access.h"
#include "tests/common/named_child.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Access = MainWindowTestAccess;

std::string g_home;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Navy with an orange block of 34 degrees around the centre of the view.
const char kPattern[] = "color=c=0x203080:s=512x256:r=25,drawbox=x=232:y=104:w=48:h=48:c=0xe07820:t=fill";
const Rgb kOrange{0xe0, 0x78, 0x20};
const Rgb kNavy{0x20, 0x30, 0x80};

struct StreamCase {
    const char* name;
    const char* scheme;
    const char* path;
    const char* format;
    // Sent at the picture rate as a camera does; otherwise as fast as the
    // player reads, which spares the player's five seconds of analysing a
    // live source before the first picture.
    bool paced;
};

// An endless source of the pattern in the case's container.
std::vector<std::string> liveSource(const StreamCase& c) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    if (c.paced) args.push_back("-re");
    for (const char* a : {"-f", "lavfi", "-i", kPattern, "-t", "120", "-c:v", "libx264", "-preset", "ultrafast",
                          "-tune", "zerolatency", "-g", "25", "-pix_fmt", "yuv420p", "-f"})
        args.push_back(a);
    args.push_back(c.format);
    return args;
}

std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

class WindowOpenUrl : public ::testing::Test {
protected:
    void SetUp() override {
        KV_REQUIRE_PROGRAM("ffmpeg");
        window = showStillWindow(g_home);
        ASSERT_TRUE(window);
    }
    // The window (and with it the player) goes before any server does, so no
    // stream ends under a playing window.
    void TearDown() override {
        closeWindow(window);
        servers.clear();
    }

    kvtest::LiveStreamServer& serve(const StreamCase& c) {
        servers.push_back(std::make_unique<kvtest::LiveStreamServer>(liveSource(c), c.scheme, c.path,
                                                                     std::string("openurl_") + c.name));
        return *servers.back();
    }
    // The file menu's "Open Media from URL" as a user works it: the dialog
    // comes up, `act` handles it. True when the dialog was seen.
    bool withUrlDialog(const std::function<void(OpenUrlDialog*)>& act) {
        kvtest::BoxAnswerer answer([&](QWidget* box) {
            auto* dialog = qobject_cast<OpenUrlDialog*>(box);
            if (!dialog) {
                ADD_FAILURE() << "another box came: " << box->metaObject()->className();
                box->close();
                return;
            }
            act(dialog);
        });
        Access::titleBar(*window)->openUrlAction->trigger();
        return answer.seen();
    }
    // Types the address over whatever the edit field shows and presses Return.
    bool typeUrl(const QString& url, const std::string& shot = {}) {
        return withUrlDialog([&](OpenUrlDialog* dialog) {
            QLineEdit* edit = kvtest::child<QComboBox*>(dialog, "url_box_")->lineEdit();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, url);
            if (!shot.empty()) kvtest::saveShot(dialog, shot);
            QTest::keyClick(dialog, Qt::Key_Return);
        });
    }
    QStringList comboItems(QComboBox* box) const {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items;
    }
    QString historyText() const { return qs(kvtest::readFile(OpenUrlDialog::historyFilePath().toStdString())); }
    bool onLandingPage() const {
        return Access::landingPage(*window)->isVisible() && !Access::panoramaView(*window)->isVisible();
    }

    std::vector<std::unique_ptr<kvtest::LiveStreamServer>> servers;
    std::unique_ptr<MainWindow> window;
};

class WindowOpenUrlStream : public WindowOpenUrl, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(WindowOpenUrlStream, PlaysFromALiveLoopbackServer) {
    const StreamCase& c = GetParam();
    kvtest::LiveStreamServer& server = serve(c);
    ASSERT_TRUE(server.ok());
    const QString url = qs(server.url());

    LoadedWatch loaded(*window);
    QSignalSpy progress(window.get(), &MainWindow::processSig);
    ASSERT_TRUE(typeUrl(url, std::string("openurl_dialog_") + c.name));
    ASSERT_TRUE(waitUntil([&] { return loaded.seen(); })) << "nothing came on screen";
    ASSERT_TRUE(waitUntil([&] {
        KavoPanoPlayer::VideoPlugin* plugin = Access::videoPlugin(*window);
        return plugin && plugin->isPlaying();
    }));
    EXPECT_TRUE(window->isStreamMediaLoaded());
    EXPECT_FALSE(window->isImageMediaLoaded());
    EXPECT_EQ(Access::currentUrl(*window), url);
    EXPECT_EQ(Access::currentPath(*window), url);
    EXPECT_EQ(Access::fileNameLabel(*window)->text(), url);
    EXPECT_EQ(Access::fileNameLabel(*window)->toolTip(), url);

    // The source's colours where the view looks: the block ahead, navy far to the left.
    const QImage shot = grabViewPicture(window.get());
    shot.save(qs(kvtest::outputDir() + "/openurl_view_" + c.name + ".png"));
    ASSERT_FALSE(isBlack(shot));
    const Rgb centre = meanAround(shot, shot.width() / 2, shot.height() / 2);
    const Rgb left = meanAround(shot, shot.width() / 20, shot.height() / 2);
    EXPECT_TRUE(near(centre, kOrange, 24)) << "view centre " << centre;
    EXPECT_TRUE(near(left, kNavy, 24)) << "view left " << left;

    // Pictures keep coming: the reported position moves on by a second.
    ASSERT_TRUE(waitUntil([&] { return !progress.isEmpty(); }));
    const qint64 first = progress.first().at(0).toLongLong();
    EXPECT_TRUE(waitUntil([&] { return progress.last().at(0).toLongLong() >= first + 1000; }))
        << "position stuck at " << progress.last().at(0).toLongLong() << " from " << first;

    // One connection reads the stream's details, a second one plays it.
    EXPECT_EQ(server.clients(), 2);
    EXPECT_EQ(server.clientsServed(), 2);

    // Stream controls: no slider, times or export; the status label instead.
    EXPECT_FALSE(Access::playButton(*window)->isHidden());
    EXPECT_FALSE(Access::volumeButton(*window)->isHidden());
    EXPECT_FALSE(Access::streamStatusLabel(*window)->isHidden());
    for (QWidget* w : std::initializer_list<QWidget*>{Access::progressSlider(*window), Access::timeLabel(*window),
                                                      Access::timeSeparator(*window), Access::lengthLabel(*window),
                                                      Access::exportButton(*window)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_TRUE(Access::titleBar(*window)->captureAction->isEnabled());

    // An address gets no play list row and leaves nothing highlighted.
    EXPECT_EQ(Access::playList(*window)->getTable()->rowCount(), 0);
    EXPECT_EQ(Access::playList(*window)->getCurrentRow(), -1);

    EXPECT_EQ(historyText(), url + "\n");
    kvtest::saveShot(window.get(), std::string("openurl_playing_") + c.name);

    // The bar's buttons show pictures from the bundle: pause while it plays
    // (once the window has handled the player's report), the muted speaker
    // after the volume pop-up's button mutes it.
    ASSERT_TRUE(waitUntil([&] { return Access::playButton(*window)->toolTip() == "Pause(Space)"; }));
    kvtest::expectStylePictures(Access::playButton(*window), ":images/pause.png");
    QToolButton* mute = kvtest::child<QToolButton*>(Access::volumePopup(*window), "volume_btn_");
    mute->click();
    kvtest::expectStylePictures(Access::volumeButton(*window), ":/images/mute.png");
    kvtest::expectStylePictures(mute, ":/images/mute_hove.png");
    kvtest::saveShot(Access::bottomBar(*window), std::string("openurl_bar_muted_") + c.name);
    mute->click();
    kvtest::expectStylePictures(Access::volumeButton(*window), ":/images/volume.png");
}

const StreamCase kStreams[] = {
    {"http_flv", "http", "/live.flv", "flv", false},
    {"http_mpegts", "http", "/live.ts", "mpegts", false},
    {"rtmp_paced", "rtmp", "/live/cam", "flv", true},
};
INSTANTIATE_TEST_SUITE_P(Loopback, WindowOpenUrlStream, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST_F(WindowOpenUrl, HistoryListsTheOpenedAddressesNewestFirst) {
    kvtest::LiveStreamServer& first = serve(kStreams[0]);
    kvtest::LiveStreamServer& second = serve(kStreams[1]);
    ASSERT_TRUE(first.ok() && second.ok());
    const QString a = qs(first.url()), b = qs(second.url());
    for (const QString& url : {a, b}) {
        QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
        ASSERT_TRUE(typeUrl(url));
        ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); })) << url.toStdString();
    }
    EXPECT_EQ(historyText(), a + "\n" + b + "\n");

    // Picked from the list again: it plays and the file stays as it was.
    QStringList listed;
    QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
    ASSERT_TRUE(withUrlDialog([&](OpenUrlDialog* dialog) {
        listed = comboItems(kvtest::child<QComboBox*>(dialog, "url_box_"));
        kvtest::child<QComboBox*>(dialog, "url_box_")->setCurrentIndex(1);
        kvtest::saveShot(dialog, "openurl_dialog_history");
        kvtest::child<QPushButton*>(dialog, "left_btn_")->click();
    }));
    EXPECT_EQ(listed, QStringList({b, a}));
    ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(Access::currentUrl(*window), a);
    EXPECT_EQ(historyText(), a + "\n" + b + "\n");
    EXPECT_EQ(first.clients(), 4);  // two openings, each a probe and a play
}

TEST_F(WindowOpenUrl, AnAddressNobodyServesEndsInTheStreamNotice) {
    const int port = kvtest::unusedLoopbackPort();
    ASSERT_GT(port, 0);
    for (const char* scheme : {"http", "rtmp"}) {
        SCOPED_TRACE(scheme);
        const QString url = QString("%1://127.0.0.1:%2/live/none").arg(scheme).arg(port);
        NoticeCounter notices(
            [&](QWidget* box) { kvtest::saveShot(box, std::string("openurl_refused_") + scheme); });
        ASSERT_TRUE(typeUrl(url));
        EXPECT_TRUE(waitUntil([&] { return notices.count() >= 1; })) << "no notice";
        EXPECT_TRUE(waitUntil([&] { return onLandingPage(); }));
        QTest::qWait(2000);  // negative check: a second error would bring a second box by now
        EXPECT_EQ(notices.count(), 1);
        EXPECT_EQ(notices.text(), "Play failed! Cannot read media data from RTMP/FLV/HLS url.");
        EXPECT_TRUE(window->isDropReady());
        EXPECT_EQ(Access::fileNameLabel(*window)->text(), "");
        EXPECT_TRUE(historyText().endsWith(url + "\n"));
    }
    kvtest::saveShot(window.get(), "openurl_refused_window");
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
