// Play list panel: rows, highlight, deletion, double clicks and the list file.
#include "tests/ui/mainwindow/FakeHost.h"
#include "ui/mainwindow/PlayList.h"
#include "tests/common/file_growth_limit.h"
#include "tests/common/private_mounts.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

namespace {

// Converts the paths returned by the test helpers; fromStdString reads the bytes as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// A failed ASSERT leaves only this helper, not the calling test. The file is flushed and closed on
// return, so the panel can read the full content straight afterwards.
void writeText(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened and an empty file both give an empty array. Tests that must tell
// them apart check for existence separately.
QByteArray readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A panel inside a stand-in main window that carries the "dropReady" flag.
class PlayListTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 600);
        // The window is the parent and deletes the panel, so the fixture must not delete it.
        panel = new Play_List(&window);
        panel->resize(300, 539);
        panel->move(0, 61);
        listPath = qs(dir.file("KavoPlay.plist"));
        panel->setFilePath(listPath);
    }

    // The row must exist, as the item is used without a check; tests therefore assert the row
    // count first.
    QString infoOf(int row) { return panel->itemAt(row)->getInfo(); }
    // A highlighted row has both the yellow text and an icon in column 1. A false result means
    // that at least one is missing, not necessarily both.
    bool highlighted(int row) {
        return panel->itemAt(row)->foreground().color() == QColor(255, 232, 7, 255) &&
               !panel->getTable()->item(row, 1)->icon().isNull();
    }

    // Declared before the window, so it is destroyed after the window and its panel, and the
    // folder outlives them.
    kvtest::TempDir dir;
    FakeHost window;
    Play_List* panel = nullptr;
    QString listPath;
};

TEST_F(PlayListTest, AddFileInfoTextAndDuplicates) {
    struct Case {
        const char* path;
        bool isImage;
        qint64 durationMs;
        const char* info;
    };
    // The info text depends on the kind of entry. 3725000 ms is 3725 s, that is 3600 + 120 + 5,
    // giving 01:02:05. A duration of -1 marks a stream and gives "RTMP", and an image shows its
    // extension as spelled, ignoring the duration. A video of zero length still gets a time text.
    const Case cases[] = {
        {"/m/a.mp4", false, 3725000, "01:02:05"},
        {"/m/long.mp4", false, 90000000, "01:00:00"},  // 25 hours wrap to 1
        {"rtmp://host/live/x", false, -1, "RTMP"},
        {"/m/pic.JPG", true, 0, "JPG"},
        {"/m/zero.mov", false, 0, "00:00:00"},
    };
    // The last argument is false, so rows are added without any of them becoming current.
    for (const Case& c : cases) panel->addFile(c.path, c.isImage, c.durationMs, false);
    ASSERT_EQ(panel->getTable()->rowCount(), int(std::size(cases)));
    for (int r = 0; r < int(std::size(cases)); ++r) {
        SCOPED_TRACE(cases[r].path);
        EXPECT_EQ(infoOf(r), cases[r].info);
        EXPECT_EQ(panel->itemAt(r)->getIsImage(), cases[r].isImage);
        // -1 is the view mode of a row for which none was set beforehand.
        EXPECT_EQ(panel->itemAt(r)->getViewMode(), -1);
        EXPECT_EQ(panel->fileCellAt(r)->infoLabel->text(), cases[r].info);
    }
    // The name is the last part of the path, which works for a stream address as well.
    EXPECT_EQ(panel->itemAt(2)->getFileName(), "x");

    // A listed path adds no row; with makeCurrent it only moves the highlight.
    panel->addFile("/m/a.mp4", false, 1000, false);
    EXPECT_EQ(panel->getTable()->rowCount(), 5);
    panel->addFile("/m/long.mp4", false, 1000, true);
    EXPECT_EQ(panel->getTable()->rowCount(), 5);
    EXPECT_EQ(panel->getCurrentRow(), 1);
    EXPECT_TRUE(highlighted(1));
    EXPECT_FALSE(highlighted(0));
    // The duration of 1000 ms passed with the repeated path is ignored; otherwise this would now
    // read 00:00:01.
    EXPECT_EQ(infoOf(1), "01:00:00");
    EXPECT_FALSE(panel->isCurrentStream());
    panel->addFile("rtmp://host/live/x", false, -1, true);
    EXPECT_TRUE(panel->isCurrentStream());
    EXPECT_TRUE(highlighted(2));
    EXPECT_FALSE(highlighted(1));

    // Clearing must reset both the row number and the visible highlight, so each row is checked
    // rather than just the last current one.
    panel->clearCurrentRow();
    EXPECT_EQ(panel->getCurrentRow(), -1);
    for (int r = 0; r < 5; ++r) EXPECT_FALSE(highlighted(r)) << r;
}

TEST_F(PlayListTest, PendingViewModesGoToTheNextAddedRow) {
    // The path is not listed yet, so both modes wait. They are handed out in the order they were
    // set, one per added row: 7 first, then 8.
    panel->setFileViewMode("/m/a.mp4", 7);
    panel->setFileViewMode("/m/a.mp4", 8);
    panel->addFile("/m/a.mp4", false, 1000, false);
    EXPECT_EQ(panel->itemAt(0)->getViewMode(), 7);
    // The second pair stays pending for a later row of the same path.
    panel->getTable()->setRowCount(0);
    // The table was emptied directly, which leaves the waiting modes alone. This add therefore
    // takes the remaining 8 instead of falling back to -1.
    panel->addFile("/m/a.mp4", false, 1000, false);
    EXPECT_EQ(panel->itemAt(0)->getViewMode(), 8);
    // A listed path is updated in place.
    panel->setFileViewMode("/m/a.mp4", 5);
    EXPECT_EQ(panel->itemAt(0)->getViewMode(), 5);
}

TEST_F(PlayListTest, SaveAndLoadRoundTrip) {
    // Chinese characters, an umlaut and a space in the path show whether the text survives both
    // writing and reading as UTF-8.
    const QString uniPath = QString::fromUtf8("/media/全景 ü/旅行.mp4");
    // Set before the row exists, so the mode reaches the row as a pending one and is then saved
    // with it.
    panel->setFileViewMode(uniPath, 8);
    panel->addFile(uniPath, false, 3725000, true);
    panel->setFileViewMode("/media/pic.jpg", 5);
    panel->addFile("/media/pic.jpg", true, 0, false);
    panel->addFile("rtsp://10.0.0.1/live", false, -1, false);
    ASSERT_TRUE(panel->savePlayList());

    const QByteArray saved = readText(listPath);
    // Fixes the exact layout of the file: declaration, root element, four spaces per level, and
    // the name as the first child of an item.
    EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist>\n    <item type=\"video\">\n"
                                 "        <name>"))
        << saved.constData();
    EXPECT_TRUE(saved.contains(QString::fromUtf8("<path>/media/全景 ü/旅行.mp4</path>").toUtf8()));
    EXPECT_TRUE(saved.contains("<item type=\"image\">"));
    // The stream had no mode set, so its -1 is written out as a number rather than left out.
    EXPECT_TRUE(saved.contains("<model>-1</model>"));

    // A second window and panel share no state with the first, so what they show can only come
    // from the file.
    FakeHost window2;
    Play_List reloaded(&window2);
    reloaded.setFilePath(listPath);
    ASSERT_TRUE(reloaded.loadPlayList());
    ASSERT_EQ(reloaded.getTable()->rowCount(), 3);
    struct Row {
        QString path, name, info;
        bool isImage;
        int viewMode;
    };
    // Names are the last path part, and the modes 8, 5 and -1 come back unchanged. The photo keeps
    // its lower-case extension, and the rtsp stream is labelled "RTMP" too: the label stands for
    // streams in general, not for the scheme.
    const Row rows[] = {{uniPath, QString::fromUtf8("旅行.mp4"), "01:02:05", false, 8},
                        {"/media/pic.jpg", "pic.jpg", "jpg", true, 5},
                        {"rtsp://10.0.0.1/live", "live", "RTMP", false, -1}};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const MediaFileItem* item = reloaded.itemAt(r);
        EXPECT_EQ(item->getPath(), rows[r].path);
        EXPECT_EQ(item->getFileName(), rows[r].name);
        EXPECT_EQ(item->getInfo(), rows[r].info);
        EXPECT_EQ(item->getIsImage(), rows[r].isImage);
        EXPECT_EQ(item->getViewMode(), rows[r].viewMode);
        EXPECT_EQ(reloaded.fileCellAt(r)->toolTip(), rows[r].name);
    }
    // A photo's cell shows only its name.
    EXPECT_TRUE(reloaded.fileCellAt(1)->infoLabel->isHidden());
    // The counterpart to the photo: a video cell must keep its duration visible after loading.
    EXPECT_FALSE(reloaded.fileCellAt(0)->infoLabel->isHidden());
}

TEST_F(PlayListTest, LoadReadsTypesModelsAndNamesFromThePath) {
    // The list mixes a complete entry with ones that have a missing or upper-case type, a model
    // that is not a number, missing children and a foreign element. None of these makes the load
    // fail; the foreign element is simply passed over, so five elements give four rows.
    writeText(listPath,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist>\n"
              "<item type=\"video\"><name>x</name><path>/v/one.mp4</path><extip>00:00:10</extip><model>8</model></item>\n"
              "<item><name>shown</name><path>/v/two.mp4</path><extip>00:00:20</extip><model>abc</model></item>\n"
              "<item type=\"VIDEO\"><path>/v/three.mp4</path></item>\n"
              "<item type=\"image\"><path>/v/four.jpg</path><extip>jpg</extip><model>-1</model></item>\n"
              "<other><path>/v/skipped.mp4</path></other>\n"
              "</plist>\n");
    ASSERT_TRUE(panel->loadPlayList());
    ASSERT_EQ(panel->getTable()->rowCount(), 4);
    // Only the exact type "video" makes a video, so both the missing type and "VIDEO" count as
    // images. The model "abc" and the missing model become 0, while a stored -1 stays -1. A
    // missing extip gives an empty info text. The stored names "x" and "shown" are not used.
    const struct {
        const char* name;
        bool isImage;
        int viewMode;
        const char* info;
    } want[] = {{"one.mp4", false, 8, "00:00:10"},
                {"two.mp4", true, 0, "00:00:20"},
                {"three.mp4", true, 0, ""},
                {"four.jpg", true, -1, "jpg"}};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(panel->itemAt(r)->getFileName(), want[r].name);
        EXPECT_EQ(panel->itemAt(r)->getIsImage(), want[r].isImage);
        EXPECT_EQ(panel->itemAt(r)->getViewMode(), want[r].viewMode);
        EXPECT_EQ(panel->itemAt(r)->getInfo(), want[r].info);
    }
    // The next save writes the name taken from the path.
    ASSERT_TRUE(panel->savePlayList());
    EXPECT_TRUE(readText(listPath).contains("<name>two.mp4</name>"));
    // The stored name is gone for good after one load and save.
    EXPECT_FALSE(readText(listPath).contains("shown"));
}

TEST_F(PlayListTest, UnreadableListIsKeptAsBadAndReplacedByAnEmptyOne) {
    // Three ways to be unreadable: XML that breaks off, well-formed XML with the wrong root
    // element, and bytes that are not XML. The last needs its length of 10 given explicitly, since
    // it contains a zero byte at which a plain C string would end after two bytes.
    const QByteArray variants[] = {
        "<?xml version=\"1.0\"?>\n<plist><item type=\"video\"><path>/a.mp4</pa",  // cut short
        "<?xml version=\"1.0\"?>\n<list><item type=\"video\"><path>/a.mp4</path></item></list>\n",
        QByteArray("\xff\xfe\x00garbage", 10),
    };
    const QString bad = listPath + ".bad";
    for (const QByteArray& content : variants) {
        SCOPED_TRACE(content.toHex().constData());
        // The table is empty at the start of each round, so this leaves exactly one row, which the
        // failed load below must not remove or add to.
        panel->addFile("/kept/in/memory.mp4", false, 1000, false);
        writeText(listPath, content);
        EXPECT_FALSE(panel->loadPlayList());
        // The same .bad name serves each round, so a newer unreadable list has to replace the copy
        // kept from the round before.
        EXPECT_EQ(readText(bad), content);
        EXPECT_FALSE(QFile::exists(listPath));
        EXPECT_EQ(panel->getTable()->rowCount(), 1);  // rows in memory untouched
        ASSERT_TRUE(panel->createPlayList());
        // Creating writes just an empty root element, although a row is still in memory; the rows
        // are written by savePlayList.
        EXPECT_EQ(readText(listPath), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist/>\n");
        panel->getTable()->setRowCount(0);
        // An empty list is a success, unlike an unreadable one: the load returns true and simply
        // leaves no rows.
        EXPECT_TRUE(panel->loadPlayList());
        EXPECT_TRUE(panel->isEmpty());
    }
}

TEST_F(PlayListTest, FilePathRulesAndMissingFile) {
    // A file name with another ending and an empty path are both refused, and the path set earlier
    // stays in force.
    panel->setFilePath(qs(dir.file("list.xml")));
    EXPECT_EQ(panel->getFilePath(), listPath);
    panel->setFilePath("");
    EXPECT_EQ(panel->getFilePath(), listPath);
    EXPECT_FALSE(panel->loadPlayList());  // no file yet: no message, nothing renamed
    EXPECT_FALSE(QFile::exists(listPath + ".bad"));

    // This panel was never given a path, so each of the three file operations must return false.
    // As a local it is destroyed before its parent window and leaves the parent's child list by
    // itself, so it is not deleted twice.
    Play_List noPath(&window);
    EXPECT_FALSE(noPath.loadPlayList());
    EXPECT_FALSE(noPath.createPlayList());
    EXPECT_FALSE(noPath.savePlayList());
}

TEST_F(PlayListTest, SaveFailureShowsTheNoticeAndKeepsRows) {
    // The path is accepted although its folder does not exist; the problem shows only when saving
    // tries to open the file.
    panel->setFilePath(qs(dir.file("missing-folder/KavoPlay.plist")));
    panel->addFile("/a.mp4", false, 1000, false);
    QString text;
    // Has to be in place before the save, because the notice appears during that call and is
    // closed from here. If the label is not found, the text stays empty and the comparison below
    // fails.
    kvtest::BoxAnswerer answer([&](QWidget* box) {
        if (auto* label = box->findChild<QLabel*>("feedback_text")) text = label->text();
        box->close();
    });
    EXPECT_FALSE(panel->savePlayList());
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(text, "Failed to open play list file. Please check that you have the required access rights.");
    EXPECT_EQ(panel->getTable()->rowCount(), 1);
}

// The notice names the step that failed (reading the list is not creating
// it, writing it out is not opening it), and a disk without room is not
// called a matter of access rights. Full disks and unreplaceable lists are
// real, in a helper process's mount namespace.
TEST_F(PlayListTest, FailureNoticesSayWhatFailedAndWhy) {
    const QString access = "Please check that you have the required access rights.";
    const QString space = "There is not enough space on the disk.";
    // Each case pairs one list operation with one kind of trouble. The first sentence of the
    // expected notice depends on where the operation failed, the second on the reason.
    enum class Step { Load, Create, Save };
    enum class Trouble { ListIsAFolder, FullDisk, NoFileEntriesLeft, UnreplaceableList };
    // The same trouble reads differently by step: a full disk says "create" for creating but
    // "write" for saving, as the file can still be opened and only its content does not fit. With
    // no file entries left, saving already fails at opening, yet the reason is still lack of
    // space.
    const struct Case {
        const char* name;
        Step step;
        Trouble trouble;
        QString text;
    } cases[] = {
        {"a folder where the list should be", Step::Load, Trouble::ListIsAFolder,
         "Failed to open play list file. " + access},
        {"create on a full disk", Step::Create, Trouble::FullDisk, "Failed to create play list file. " + space},
        {"save on a full disk", Step::Save, Trouble::FullDisk, "Failed to write play list file. " + space},
        {"save with no file entries left", Step::Save, Trouble::NoFileEntriesLeft,
         "Failed to open play list file. " + space},
        {"save over an unreplaceable list", Step::Save, Trouble::UnreplaceableList,
         "Failed to open play list file. " + access},
        {"create over an unreplaceable list", Step::Create, Trouble::UnreplaceableList,
         "Failed to create play list file. " + access},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir place;
        const std::string folder = place.path();
        const std::string list = place.file("KavoPlay.plist");
        const QByteArray before = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist/>\n";
        // A folder under the list's own name exists but cannot be opened as a file.
        if (c.trouble == Trouble::ListIsAFolder) ASSERT_TRUE(QDir().mkpath(qs(list)));
        if (c.trouble == Trouble::UnreplaceableList) writeText(qs(list), before);
        // The set-up returns whether it worked. It uses the folder and list paths by reference, so
        // those are declared before it.
        kvtest::PrivateMounts mounts([&] {
            switch (c.trouble) {
            // 64 << 10 is 65536 bytes, small enough to fill quickly. Filling comes second, as it
            // must use up the new disk and not the one beneath.
            case Trouble::FullDisk: return kvtest::mountSmallDisk(folder, 64 << 10) && kvtest::fillDisk(folder);
            // This disk is not filled, so a failure here comes from the missing file entries and
            // not from missing bytes.
            case Trouble::NoFileEntriesLeft: return kvtest::mountSmallDisk(folder, 64 << 10, 1);
            case Trouble::UnreplaceableList: return kvtest::makeUnreplaceable(list);
            case Trouble::ListIsAFolder: return true;
            }
            // Each named trouble returns inside the switch, so this is reached only for a value
            // outside the enum and reports the set-up as failed.
            return false;
        });
        // Mounting needs a right that a machine may not grant. This comes before any path is
        // looked up in the mounts and keeps a failed set-up from looking like a wrong notice.
        if (!mounts.isMade()) KV_SKIP_UNAVAILABLE("no right to mount here");
        // The mounts exist only in the helper's namespace. The plain path would show the untouched
        // folder, so the panel gets a path that leads into the mounted view.
        const QString seenPath = qs(mounts.reach(list));
        panel->setFilePath(seenPath);
        // The panel is shared by all rounds, so the old row is removed first to make the count of
        // 1 below belong to this round.
        panel->getTable()->setRowCount(0);
        panel->addFile("/a.mp4", false, 1000, false);

        QString text;
        // Created anew in each round, so that seen() speaks for this round's notice only.
        kvtest::BoxAnswerer answer([&](QWidget* box) {
            if (auto* label = box->findChild<QLabel*>("feedback_text")) text = label->text();
            box->close();
        });
        const bool done = c.step == Step::Load     ? panel->loadPlayList()
                          : c.step == Step::Create ? panel->createPlayList()
                                                   : panel->savePlayList();
        EXPECT_FALSE(done);
        EXPECT_TRUE(answer.seen());
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(panel->getTable()->rowCount(), 1);  // the rows in memory stay
        // Nothing half-written is left beside the list; a list there keeps its bytes.
        QStringList left = QDir(qs(mounts.reach(folder))).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        // The file that fills the disk and the list itself, be it a file or a folder, are
        // expected. Any other name would be a leftover of the failed operation.
        left.removeAll("filler");
        left.removeAll("KavoPlay.plist");
        EXPECT_TRUE(left.isEmpty()) << left.join(" ").toStdString();
        if (c.trouble == Trouble::UnreplaceableList) EXPECT_EQ(readText(seenPath), before);
    }
}

// A save that cannot be written out (a full disk, a crash midway) leaves the
// list file as it was, and says so.
TEST_F(PlayListTest, AnUnfinishedSaveKeepsTheListFile) {
    panel->addFile("/a.mp4", false, 1000, false);
    ASSERT_TRUE(panel->savePlayList());
    // The bytes of a successful save with one row serve as the reference.
    const QByteArray before = readText(listPath);
    // The second row makes the new content differ from the saved one, so even a partial overwrite
    // would show in the comparison.
    panel->addFile("/b.mp4", false, 2000, false);
    bool noticed = false;
    kvtest::BoxAnswerer answer([&](QWidget* box) {
        noticed = true;
        box->close();
    });
    {
        // The limit applies only inside this block and is lifted before the file is read and
        // compared.
        kvtest::FileGrowthLimit full;
        // Without an active limit the save would succeed and the test would say nothing about
        // failures.
        ASSERT_TRUE(full.isActive());
        EXPECT_FALSE(panel->savePlayList());
    }
    EXPECT_TRUE(noticed);
    EXPECT_EQ(readText(listPath), before);
    // The list is the only file in the folder, so the failed save left no temporary file behind.
    EXPECT_EQ(QDir(qs(dir.path())).entryList(QDir::Files), QStringList{"KavoPlay.plist"});
}

TEST_F(PlayListTest, DeletingRows) {
    for (const char* p : {"/a.mp4", "/b.mp4", "/c.mp4"}) panel->addFile(p, false, 1000, false);
    // The path is already listed, so this adds no row and only makes row 1 the current one.
    panel->addFile("/b.mp4", false, 1000, true);
    QSignalSpy stops(panel, &Play_List::StopPlay);
    QSignalSpy empties(panel, &Play_List::itemEmpty);
    int rowsAtStop = -1;
    // A spy counts signals but cannot tell what the table looked like at that moment, so the row
    // count is recorded while StopPlay is being delivered.
    QObject::connect(panel, &Play_List::StopPlay, [&] { rowsAtStop = panel->getTable()->rowCount(); });

    // A row above the playing one: no stop, the playing row moves up with the rest.
    panel->deleteCellAt(0)->button->click();
    ASSERT_EQ(panel->getTable()->rowCount(), 2);
    EXPECT_EQ(stops.count(), 0);
    // Deleting row 0 leaves b and c, and the current row must follow b from 1 to 0. If it stayed
    // at 1, it would point to c.
    EXPECT_EQ(panel->getCurrentRow(), 0);
    EXPECT_TRUE(panel->isCurrentStream() == false && panel->itemAt(0)->getPath() == "/b.mp4");
    // The row that moved under the pointer shows its delete button.
    EXPECT_EQ(panel->deleteCellAt(0)->button->styleSheet(), Play_List::kVisibleDeleteStyle);

    // The playing row: StopPlay goes out while the row is still there.
    panel->deleteCellAt(0)->button->click();
    EXPECT_EQ(stops.count(), 1);
    // Rows b and c were both still present, so the signal came before the removal.
    EXPECT_EQ(rowsAtStop, 2);
    EXPECT_EQ(panel->getCurrentRow(), -1);
    // Row c is left, so the list does not report itself as empty yet.
    EXPECT_EQ(empties.count(), 0);

    panel->deleteCellAt(0)->button->click();
    EXPECT_TRUE(panel->isEmpty());
    // The last row was not the playing one, so its removal reports an empty list without a second
    // StopPlay.
    EXPECT_EQ(empties.count(), 1);
    EXPECT_EQ(stops.count(), 1);
}

TEST_F(PlayListTest, DoubleClicks) {
    // Only this file is really created; "gone.mp4" is listed but never exists on disk.
    const QString existing = qs(dir.file("clip.mp4"));
    writeText(existing, "x");
    // This mode passes to the row added next and must come out again as the second argument of
    // StartPlay.
    panel->setFileViewMode(existing, 7);
    panel->addFile(existing, false, 1000, false);
    panel->addFile(qs(dir.file("gone.mp4")), false, 1000, false);
    panel->addFile("rtmp://h/live", false, -1, false);
    window.show();
    ASSERT_TRUE(kvtest::waitForExposed(&window));
    QSignalSpy starts(panel, &Play_List::StartPlay);
    QTableWidget* table = panel->getTable();
    // Emits the table's own signal for the item in column 0, so no pointer position is involved.
    // The panel reacts before the call returns, and the checks can follow directly.
    auto doubleClick = [&](int row) {
        emit table->itemDoubleClicked(table->item(row, 0));
    };

    // Not ready: nothing yet, not even the highlight (the choice waits: see
    // AChoiceMadeWhileNotReadyPlaysOnceReady).
    window.dropReady = false;
    doubleClick(0);
    EXPECT_EQ(starts.count(), 0);
    EXPECT_FALSE(highlighted(0));

    window.dropReady = true;
    doubleClick(0);
    // The choice left waiting above was this same row. It must not start a second time beside the
    // new double click.
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(starts[0][0].toString(), existing);
    EXPECT_EQ(starts[0][1].toInt(), 7);
    EXPECT_TRUE(highlighted(0));
    EXPECT_FALSE(window.dropReady);  // the window sets it again once playing

    // A stream is never checked on disk.
    window.dropReady = true;
    doubleClick(2);
    ASSERT_EQ(starts.count(), 2);
    EXPECT_EQ(starts[1][0].toString(), "rtmp://h/live");
    EXPECT_TRUE(highlighted(2));
    // The highlight moves with the started row, so only one of the two stays marked.
    EXPECT_FALSE(highlighted(0));

    // A file that is gone: the notice, then the row goes and the flag is set again.
    window.dropReady = true;
    QString text;
    // Must exist before the double click, since the notice opens during it. The picture is taken
    // before Escape closes the box.
    kvtest::BoxAnswerer answer([&](QWidget* box) {
        if (auto* label = box->findChild<QLabel*>("feedback_text")) text = label->text();
        kvtest::saveShot(box, "playlist_missing_file_notice");
        QTest::keyClick(box, Qt::Key_Escape);
    });
    doubleClick(1);
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(text, "This file does not exist any more, it will be removed from the play list.");
    EXPECT_EQ(starts.count(), 2);
    // Three rows become two, and no further StartPlay went out for the missing file.
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(panel->findRow(qs(dir.file("gone.mp4"))), -1);
    EXPECT_TRUE(window.dropReady);
}

TEST_F(PlayListTest, DropsHoverAndAddButton) {
    QSignalSpy adds(panel, &Play_List::AddFiles);
    QSignalSpy addButton(panel, &Play_List::AddBtnClicked);
    QMimeData data;
    // One local file and one web address, to show how a drop treats an entry that has no local
    // path.
    data.setUrls({QUrl::fromLocalFile("/m/a.mp4"), QUrl("https://example.com/v.mp4")});

    QMimeData textOnly;
    textOnly.setText("plain");
    // Plain text without any address must be refused at the moment it is dragged in, before a drop
    // is possible.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &textOnly, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragEnterEvent enterUrls(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &enterUrls);
    EXPECT_TRUE(enterUrls.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &drop);
    ASSERT_EQ(adds.count(), 1);
    // The web address has no local path and becomes an empty string. It keeps its place in the
    // list, so whoever receives AddFiles has to expect empty entries.
    EXPECT_EQ(adds[0][0].toStringList(), QStringList({"/m/a.mp4", ""}));

    panel->addFile("/m/a.mp4", false, 1000, false);
    QEvent in(QEvent::Enter), out(QEvent::Leave);
    // Entering the file cell changes the button in the neighbouring delete cell of the same row,
    // and leaving hides it again. The events are sent directly, so the real pointer position does
    // not matter.
    QApplication::sendEvent(panel->fileCellAt(0), &in);
    EXPECT_EQ(panel->deleteCellAt(0)->button->styleSheet(), Play_List::kVisibleDeleteStyle);
    QApplication::sendEvent(panel->fileCellAt(0), &out);
    EXPECT_EQ(panel->deleteCellAt(0)->button->styleSheet(), Play_List::kHiddenDeleteStyle);

    panel->findChild<QPushButton*>("add_btn_")->click();
    EXPECT_EQ(addButton.count(), 1);
}

TEST_F(PlayListTest, Screenshot) {
    // Chosen to be wider than the name column, so that the label has to shorten it.
    panel->addFile("/media/a-rather-long-file-name-of-a-holiday-trip-2024.mp4", false, 3725000, false);
    panel->addFile("/media/beach.jpg", true, 0, false);
    panel->addFile("rtmp://10.0.0.2/live/cam", false, -1, true);
    // Gives the window a dark background that it fills itself, so the panel is pictured on a
    // defined colour.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(48, 48, 48));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.show();
    ASSERT_TRUE(kvtest::waitForExposed(&window));
    QEvent in(QEvent::Enter);
    // Simulates the pointer on row 1, so its delete button shows in the picture while row 2
    // carries the highlight.
    QApplication::sendEvent(panel->fileCellAt(1), &in);
    const QImage shot = kvtest::saveShot(panel, "playlist_panel");
    // The columns keep their widths: name column 200 px from x = 25, delete button inside.
    QTableWidget* table = panel->getTable();
    EXPECT_EQ(table->columnViewportPosition(2), 25);
    EXPECT_EQ(table->columnWidth(2), 200);
    // The name column ends at 25 + 200 = 225. The button begins 40 pixels further on at 265, and
    // the point 16 pixels into it lies at 281.
    EXPECT_EQ(panel->deleteCellAt(0)->button->mapTo(panel, QPoint(16, 0)).x(), 225 + 40 + 16);
    // The picture is measured in device pixels, so the panel size is scaled by the ratio before
    // comparing.
    EXPECT_EQ(shot.size(), panel->size() * shot.devicePixelRatio());
    // The elided long name fits the name column.
    const QString shown = panel->fileCellAt(0)->nameLabel->text();
    // U+2026 is the single ellipsis character, so three separate dots would not pass.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
}

// A double click while the window still opens the previous choice is kept,
// not dropped: once the window is ready the latest such choice plays, once.
TEST_F(PlayListTest, AChoiceMadeWhileNotReadyPlaysOnceReady) {
    const QString first = qs(dir.file("first.mp4")), second = qs(dir.file("second.jpg")),
                  third = qs(dir.file("third.mp4"));
    // The files must really exist, or a waiting choice would end in the missing-file notice
    // instead of a start.
    for (const QString& f : {first, second, third}) {
        writeText(f, "x");
        panel->addFile(f, f.endsWith(".jpg"), 1000, false);
    }
    QSignalSpy starts(panel, &Play_List::StartPlay);
    QTableWidget* table = panel->getTable();
    auto doubleClick = [&](int row) { emit table->itemDoubleClicked(table->item(row, 0)); };

    window.dropReady = false;
    doubleClick(0);
    doubleClick(2);  // the later choice replaces the earlier one
    // Negative checks: a fixed 300 ms in which nothing may start.
    EXPECT_FALSE(kvtest::waitForEvents([&] { return starts.size() > 0; }, std::chrono::milliseconds(300)));
    window.dropReady = true;
    // Setting the flag does not start anything by itself; the panel picks the choice up while
    // events are processed, so the test has to wait.
    ASSERT_TRUE(kvtest::waitForEvents([&] { return starts.size() > 0; }));
    EXPECT_EQ(starts[0][0].toString(), third);
    EXPECT_TRUE(highlighted(2));
    EXPECT_FALSE(window.dropReady);
    // Starting cleared the flag. It must be set again, or a choice still queued would merely be
    // held back and the check below would pass without proving anything.
    window.dropReady = true;
    // Nothing else follows: the first choice was replaced, not queued.
    EXPECT_FALSE(kvtest::waitForEvents([&] { return starts.size() > 1; }, std::chrono::milliseconds(300)));

    // A waiting choice whose row is deleted meanwhile is not played.
    window.dropReady = false;
    doubleClick(1);
    // The row goes away while its choice still waits. Once the window is ready the total of starts
    // must stay at the one from before.
    panel->removeRowByPath(second);
    window.dropReady = true;
    EXPECT_FALSE(kvtest::waitForEvents([&] { return starts.size() > 1; }, std::chrono::milliseconds(300)));
}

}  // namespace
