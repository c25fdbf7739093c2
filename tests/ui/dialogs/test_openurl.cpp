// Open-URL dialog: the history file, the combo box, keys and the form.
#include "ui/dialogs/OpenUrlDialog.h"
#include "ui/common/TypeBar.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/named_child.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QComboBox>
#include <QLineEdit>
#include <QCheckBox>
#include <QWidget>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace {

// HOME points at a scratch folder holding the configuration folder.
class OpenUrlTest : public ::testing::Test {
protected:

    // Opening with WriteOnly truncates, so each call replaces the whole history. The file is
    // closed on return, which flushes it before the dialog reads it. A failed ASSERT leaves just
    // this helper, not the calling test.
    void writeHistory(const QByteArray& data) {
        QFile f(historyPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Returns the raw bytes, without text translation, so "\r\n" and "\n" stay distinct in
    // comparisons. The marker keeps a file that cannot be opened apart from an empty one, which
    // gives "".
    QByteArray history() {
        QFile f(historyPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QStringList listed(const OpenUrlDialog& d) {
        QStringList items;
        const QComboBox* box = kvtest::child<QComboBox*>(&d, "url_box_");
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items;
    }

    // Must stay declared before historyPath: members are initialized in declaration order, and the
    // path is computed from this object.
    kvtest::ScratchHome home;
    const QString historyPath = home.configPath("url_list.txt");
};

TEST_F(OpenUrlTest, NoHistoryCreatesAnOwnerOnlyEmptyFile) {
    OpenUrlDialog d;
    // The other tests read and write the fixture's path, so they mean something only while the
    // dialog uses the same one.
    EXPECT_EQ(OpenUrlDialog::historyFilePath(), historyPath);
    // Nothing but the constructor has run yet, so creating the file is the constructor's work.
    ASSERT_TRUE(QFile::exists(historyPath));
    EXPECT_EQ(history(), "");
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mask keeps the six group and other bits; a single one of them set makes the result
    // nonzero and fails the check.
    EXPECT_EQ(QFileInfo(historyPath).permissions() & others, 0);
    EXPECT_TRUE(QFileInfo(historyPath).permissions() & QFile::WriteOwner);
    EXPECT_EQ(kvtest::child<QComboBox*>(&d, "url_box_")->count(), 0);
    EXPECT_EQ(kvtest::child<QComboBox*>(&d, "url_box_")->currentText(), "");
}

TEST_F(OpenUrlTest, ComboListsTheFiveNewestNewestFirst) {
    const struct {
        QByteArray file;
        QStringList shown;
    } cases[] = {
        {"a\nb\nc\n", {"c", "b", "a"}},
        {"1\n2\n3\n4\n5\n6\n7\n", {"7", "6", "5", "4", "3"}},
        {"rtmp://x/1\r\nrtsp://y/2\r\n", {"rtsp://y/2", "rtmp://x/1"}},  // edited by hand
        {"a\n\nb", {"b", "", "a"}},  // an empty line; no end on the last line
    };
    // One dialog serves all the cases, so every load has to replace the earlier items: leftovers
    // from the five-item case would show up in the two-item case after it.
    OpenUrlDialog d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.constData());
        writeHistory(c.file);
        d.loadUrlHistory();
        EXPECT_EQ(listed(d), c.shown);
        EXPECT_EQ(kvtest::child<QComboBox*>(&d, "url_box_")->currentText(), c.shown.first());
    }
}

TEST_F(OpenUrlTest, TakingAnAddressAppendsOnlyWhenNotAmongTheFiveNewest) {
    writeHistory("u1\r\nu2\r\nu3\r\nu4\r\nu5\r\nu6\r\n");
    OpenUrlDialog d;
    // Starts from the bytes on disk and grows with each expected append, so every step also checks
    // that the older lines, with their "\r\n" ends, are left untouched.
    QByteArray expected = history();
    struct Step {
        QString typed;
        bool appended;
    };
    const Step steps[] = {
        {"u6", false}, {"u2", false},       // among the five newest
        {"u1", true},                       // only the sixth-newest
        {"U2", true},  {"u3 ", true},       // exact comparison
        {"", true},                         // an empty field writes an empty line
        {"rtmp://new/live", true}, {"rtmp://new/live", true},  // no reload in between
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed.toStdString());
        kvtest::child<QComboBox*>(&d, "url_box_")->setEditText(s.typed);
        // The text comes back exactly as typed, including the trailing space of "u3 ".
        EXPECT_EQ(d.takeUrl(), s.typed);
        if (s.appended) expected += s.typed.toUtf8() + "\n";
        EXPECT_EQ(history(), expected);
    }
    // The next showing lists the new lines, newest first.
    d.loadUrlHistory();
    // The steps appended six lines: u1, U2, "u3 ", an empty one and the new address twice. The
    // five newest are listed, so u1 has already fallen out.
    EXPECT_EQ(listed(d), QStringList({"rtmp://new/live", "rtmp://new/live", "", "u3 ", "U2"}));
    // The same empty text was appended during the steps; after the reload it is the third item, so
    // taking it now adds nothing.
    kvtest::child<QComboBox*>(&d, "url_box_")->setEditText("");
    d.takeUrl();
    EXPECT_EQ(history(), expected);  // the empty line is among the five newest now
}

TEST_F(OpenUrlTest, MissingFolderKeepsTheListAndStillReturnsTheText) {
    writeHistory("a\nb\n");
    OpenUrlDialog d;
    // Removed after construction, because the dialog has to have read "a" and "b" before the file
    // disappears. The reload then finds nothing to open and must not clear the list.
    ASSERT_TRUE(QDir(QString::fromStdString(home.path()) + "/AppData").removeRecursively());
    d.loadUrlHistory();
    EXPECT_EQ(listed(d), QStringList({"b", "a"}));
    kvtest::child<QComboBox*>(&d, "url_box_")->setEditText("rtsp://cam/live");
    EXPECT_EQ(d.takeUrl(), "rtsp://cam/live");
    // Taking the address neither fails nor brings back the removed folder and file.
    EXPECT_FALSE(QFile::exists(historyPath));
}

TEST_F(OpenUrlTest, ReturnAndEnterAcceptEscapeKeepsTheDialogOpen) {
    OpenUrlDialog d;
    d.setFixedSize(400, 240);
    bool stayedOpen = false;
    // Escape goes first while the dialog is open, and its visibility is noted at once. Return then
    // has to close it, or exec() would not come back. Had Escape closed the dialog, both
    // stayedOpen and the Accepted result would be wrong.
    kvtest::BoxAnswerer answer([&](QWidget* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        stayedOpen = box->isVisible();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_TRUE(answer.seen());
    EXPECT_TRUE(stayedOpen);

    // Key_Enter is the keypad key and has a different code from Key_Return, so it needs its own
    // run.
    kvtest::BoxAnswerer enter([&](QWidget* box) { QTest::keyClick(box, Qt::Key_Enter); });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    kvtest::BoxAnswerer cancel([&](QWidget*) { kvtest::child<QPushButton*>(&d, "right_btn_")->click(); });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    kvtest::BoxAnswerer ok([&](QWidget*) { kvtest::child<QPushButton*>(&d, "left_btn_")->click(); });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
}

TEST_F(OpenUrlTest, FormAndTheHiddenSaveRow) {
    // Noted before the dialog is built, since the default save path is made from the directory
    // current at that moment.
    const QString startDir = QDir::currentPath();
    OpenUrlDialog d;
    EXPECT_EQ(d.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_TRUE(d.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.typeBar->title(), "Open media from URL");
    EXPECT_TRUE(kvtest::child<QToolButton*>(d.typeBar, "close_btn_")->isHidden());
    EXPECT_EQ(d.typeBar->geometry(), QRect(0, 0, 520, 44));
    EXPECT_TRUE(kvtest::child<QComboBox*>(&d, "url_box_")->isEditable());
    EXPECT_EQ(kvtest::child<QLabel*>(&d, "label")->text(), "Media URL:");
    EXPECT_EQ(kvtest::child<QPushButton*>(&d, "left_btn_")->text(), "OK");
    EXPECT_EQ(kvtest::child<QPushButton*>(&d, "right_btn_")->text(), "Cancel");
    // isHidden() is true for a child only if it was hidden explicitly, so it tells these widgets
    // from the rest even though the dialog has not been shown. isVisible() would be false for
    // every child here.
    for (const char* name : {"save_to_local_checkbox_", "path_line_", "browse_btn_"}) {
        QWidget* w = kvtest::child<QWidget*>(&d, name);
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    }
    EXPECT_FALSE(kvtest::child<QLineEdit*>(&d, "path_line_")->isEnabled());
    EXPECT_EQ(kvtest::child<QLineEdit*>(&d, "path_line_")->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(d.saveToLocalPath(), QDir::fromNativeSeparators(startDir) + "/rtmp.mp4");

    QSignalSpy enabled(&d, &OpenUrlDialog::EnableSaveToLocal);
    // click() works on a hidden button as long as it is enabled, so the row can be tested without
    // showing it.
    kvtest::child<QCheckBox*>(&d, "save_to_local_checkbox_")->click();
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_TRUE(enabled[0][0].toBool());
    EXPECT_TRUE(kvtest::child<QLineEdit*>(&d, "path_line_")->isEnabled());
    EXPECT_TRUE(kvtest::child<QPushButton*>(&d, "browse_btn_")->isEnabled());
    // Checking the box enables the row and emits the signal, but this flag does not follow the
    // check box.
    EXPECT_FALSE(d.isSaveToLocal());

    // Reset takes the directory that is current now.
    kvtest::TempDir other;
    // The current directory belongs to the whole process, so it is put back right after the reset.
    // The path is read only after that, which shows that resetSaveToLocal() fixed it and that
    // reading does not compute it anew.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(other.path())));
    kvtest::child<QLineEdit*>(&d, "path_line_")->setText("/elsewhere.mp4");
    d.resetSaveToLocal();
    ASSERT_TRUE(QDir::setCurrent(startDir));
    // The canonical form is compared because the current directory is reported with symbolic links
    // resolved, while the temporary folder's own path may contain one.
    EXPECT_EQ(d.saveToLocalPath(), QDir(QString::fromStdString(other.path())).canonicalPath() + "/rtmp.mp4");
    EXPECT_FALSE(kvtest::child<QCheckBox*>(&d, "save_to_local_checkbox_")->isChecked());
    EXPECT_FALSE(kvtest::child<QLineEdit*>(&d, "path_line_")->isEnabled());
    EXPECT_FALSE(d.isSaveToLocal());
}

TEST_F(OpenUrlTest, Screenshot) {
    writeHistory("rtmp://192.168.1.20/live/cam\nhttp://127.0.0.1:8080/clip.mp4\n");
    OpenUrlDialog d;
    d.loadUrlHistory();
    d.setFixedSize(400, 240);
    d.show();
    ASSERT_TRUE(kvtest::waitForExposed(&d));
    // The title bar follows the dialog's width: 520 in its default form, 400 after the resize.
    EXPECT_EQ(d.typeBar->width(), 400);
    const QImage shot = kvtest::saveShot(&d, "open_url_dialog");
    // The painted face, and transparency outside the rounded corner.
    EXPECT_EQ(shot.pixelColor(200, 225), QColor(238, 238, 238));
    // Alpha runs from 0 to 255; the limit of 40 lets the corner pixel be slightly tinted instead
    // of fully transparent.
    EXPECT_LT(qAlpha(shot.pixel(0, shot.height() - 1)), 40);
    QComboBox* box = kvtest::child<QComboBox*>(&d, "url_box_");
    box->showPopup();
    // The drop-down list is a top-level window of its own, so it has to be waited for and captured
    // separately from the dialog.
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(kvtest::waitForExposed(popup));
    kvtest::saveShot(popup, "open_url_dialog_history");
    box->hidePopup();
}

}  // namespace
