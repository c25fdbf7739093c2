// The play list panel inside the whole window under Xvfb: what a window
// leaves in the list file comes back in the next one, a row whose file is
// gone goes away with a notice, deleting the playing row stops it.
#include "ui/mainwindow/BottomBar.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PlayList.h"
#include "render/panoRenderTypes.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/ui/mainwindow/main_window_access.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

using Access = MainWindowTestAccess;

std::string g_home;

QString qs(const std::string& s) { return QString::fromStdString(s); }

class WindowPlayList : public ::testing::Test {
protected:
    void SetUp() override { showWindow(true); }
    void TearDown() override { closeWindow(); }

    void showWindow(bool fresh) {
        window = showStillWindow(g_home, fresh);
        ASSERT_TRUE(window);
    }
    // Closing saves the list, as quitting the program does.
    void closeWindow() { ::closeWindow(window); }
    // Answers once the window has handled the medium's loaded report.
    bool openAndWait(const QString& path) {
        LoadedWatch loaded(*window);
        window->openFromCommandLine(path, 0);
        return waitUntil([&] { return loaded.seen(); });
    }
    // A double click as the table reports it, once the window takes one.
    bool replay(int row) {
        LoadedWatch loaded(*window);
        if (!waitUntil([&] { return window->isDropReady(); })) return false;
        QTableWidget* table = list()->getTable();
        emit table->itemDoubleClicked(table->item(row, 0));
        return waitUntil([&] { return loaded.seen(); });
    }
    Play_List* list() const { return Access::playList(*window); }
    bool highlighted(int row) const {
        return list()->itemAt(row)->foreground().color() == QColor(255, 232, 7, 255) &&
               !list()->getTable()->item(row, 1)->icon().isNull();
    }
    bool onLandingPage() const {
        return Access::landingPage(*window)->isVisible() && !Access::panoramaView(*window)->isVisible();
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowPlayList, ThreeOpenedFilesComeBackInANewWindow) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    KV_REQUIRE_FIXTURE(shortClip, "mainwindow/pattern_short.mp4");
    KV_REQUIRE_MEDIA(photo, "testRoom1_2kMono.jpg");
    kvtest::TempDir dir;
    const QString folder = qs(dir.path()) + QString::fromUtf8("/Ωmega 视频");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString wide = folder + QString::fromUtf8("/全景 clip.mp4");
    ASSERT_TRUE(QFile::copy(qs(shortClip), wide));

    // The view mode in use when each one starts is the one the row keeps.
    ASSERT_TRUE(openAndWait(qs(clip)));
    EXPECT_EQ(Access::viewMode(*window), VIEW_MODE_PERS);
    emit Access::bottomBar(*window)->FisheyeActionTriggered();
    ASSERT_TRUE(openAndWait(wide));
    emit Access::bottomBar(*window)->LittlePlanetActionTriggered();
    ASSERT_TRUE(openAndWait(qs(photo)));
    ASSERT_EQ(list()->getTable()->rowCount(), 3);
    EXPECT_TRUE(highlighted(2));
    closeWindow();

    showWindow(false);
    Play_List* panel = list();
    ASSERT_EQ(panel->getTable()->rowCount(), 3);
    struct Row {
        QString path, name, info;
        bool image;
        int mode;
    };
    const Row rows[] = {
        {qs(clip), "pattern_2to1.mp4", "00:00:10", false, VIEW_MODE_PERS},
        {wide, QString::fromUtf8("全景 clip.mp4"), "00:00:01", false, VIEW_MODE_FISHEYE},
        {qs(photo), "testRoom1_2kMono.jpg", "jpg", true, VIEW_MODE_LITTLE_PLANET},
    };
    for (int r = 0; r < 3; ++r) {
        const MediaFileItem* item = panel->itemAt(r);
        ASSERT_NE(item, nullptr) << r;
        EXPECT_EQ(item->getPath(), rows[r].path) << r;
        EXPECT_EQ(item->getFileName(), rows[r].name) << r;
        EXPECT_EQ(item->getInfo(), rows[r].info) << r;
        EXPECT_EQ(item->getIsImage(), rows[r].image) << r;
        EXPECT_EQ(item->getViewMode(), rows[r].mode) << r;
        EXPECT_FALSE(highlighted(r)) << r;  // nothing plays yet
    }

    ASSERT_TRUE(replay(1));
    EXPECT_TRUE(highlighted(1));
    EXPECT_FALSE(highlighted(0));
    EXPECT_FALSE(highlighted(2));
    EXPECT_EQ(Access::currentPath(*window), wide);
    kvtest::saveShot(window.get(), "window_playlist_replayed");
}

TEST_F(WindowPlayList, RowOfAVanishedFileGoesWithTheNotice) {
    KV_REQUIRE_FIXTURE(shortClip, "mainwindow/pattern_short.mp4");
    kvtest::TempDir dir;
    const QString gone = qs(dir.file("gone.mp4"));
    ASSERT_TRUE(QFile::copy(qs(shortClip), gone));
    ASSERT_TRUE(openAndWait(gone));
    ASSERT_EQ(list()->findRow(gone), 0);
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(waitUntil([&] { return window->isDropReady(); }));

    QString text;
    kvtest::BoxAnswerer answer([&](QWidget* box) {
        if (auto* label = box->findChild<QLabel*>("feedback_text")) text = label->text();
        kvtest::saveShot(box, "window_playlist_missing_file");
        QTest::keyClick(box, Qt::Key_Escape);
    });
    emit list()->getTable()->itemDoubleClicked(list()->getTable()->item(0, 0));
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(text, "This file does not exist any more, it will be removed from the play list.");
    EXPECT_EQ(list()->getTable()->rowCount(), 0);
    EXPECT_TRUE(window->isDropReady());
}

TEST_F(WindowPlayList, DeletingThePlayingRowReturnsToTheLandingPage) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    ASSERT_TRUE(openAndWait(qs(clip)));
    ASSERT_FALSE(onLandingPage());
    ASSERT_EQ(list()->getTable()->rowCount(), 1);

    // The order the panel reports in, and how many rows are left at each step.
    std::vector<std::pair<std::string, int>> events;
    QObject::connect(list(), &Play_List::StopPlay, window.get(),
                     [&] { events.push_back({"StopPlay", list()->getTable()->rowCount()}); });
    QObject::connect(list(), &Play_List::itemEmpty, window.get(),
                     [&] { events.push_back({"itemEmpty", list()->getTable()->rowCount()}); });
    list()->deleteCellAt(0)->button->click();
    const std::vector<std::pair<std::string, int>> want = {{"StopPlay", 1}, {"itemEmpty", 0}};
    EXPECT_EQ(events, want);
    EXPECT_TRUE(onLandingPage());
    EXPECT_EQ(list()->getCurrentRow(), -1);
    kvtest::saveShot(window.get(), "window_playlist_deleted_playing");
}

// A row chosen while the window still opens the one chosen before it (a
// photo still loading) is not lost: the later choice is what plays.
TEST_F(WindowPlayList, TheLaterOfTwoQuickChoicesPlays) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    kvtest::TempDir dir;
    const std::string photo = dir.file("photo.jpg");
    QImage picture(4096, 2048, QImage::Format_RGB32);
    picture.fill(QColor(40, 160, 60));
    ASSERT_TRUE(picture.save(qs(photo), "JPG"));
    ASSERT_TRUE(openAndWait(qs(photo)));
    ASSERT_TRUE(openAndWait(qs(clip)));
    ASSERT_EQ(list()->getTable()->rowCount(), 2);
    const int photoRow = list()->findRow(qs(photo));
    const int clipRow = list()->findRow(qs(clip));
    ASSERT_TRUE(waitUntil([&] { return window->isDropReady(); }));

    QTableWidget* table = list()->getTable();
    emit table->itemDoubleClicked(table->item(photoRow, 0));
    ASSERT_FALSE(window->isDropReady());  // the photo is being opened
    emit table->itemDoubleClicked(table->item(clipRow, 0));
    // The clip is set up (its 1024 x 512 size reached the window).
    ASSERT_TRUE(waitUntil([&] {
        return Access::currentPath(*window) == qs(clip) && Access::pluginMediaInfo(*window).width == 1024;
    }));
    EXPECT_TRUE(highlighted(clipRow));
    EXPECT_FALSE(highlighted(photoRow));
    EXPECT_FALSE(window->isImageMediaLoaded());
    kvtest::saveShot(window.get(), "window_playlist_later_choice");
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
