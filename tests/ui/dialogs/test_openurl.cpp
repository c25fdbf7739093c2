// Open-URL dialog: the history file, the combo box, keys and the form.
#include "ui/dialogs/OpenUrlDialog.h"
#include "ui/common/TypeBar.h"
#include "tests/common/qt_test_support.h"
#include "ui_open_url_dialog.h"
#include "ui_type_bar.h"

#include <gtest/gtest.h>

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

    void writeHistory(const QByteArray& data) {
        QFile f(historyPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray history() {
        QFile f(historyPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QStringList listed(const OpenUrlDialog& d) {
        QStringList items;
        for (int i = 0; i < d.ui->url_box_->count(); ++i) items << d.ui->url_box_->itemText(i);
        return items;
    }

    kvtest::ScratchHome home;
    const QString historyPath = home.configPath("url_list.txt");
};

TEST_F(OpenUrlTest, NoHistoryCreatesAnOwnerOnlyEmptyFile) {
    OpenUrlDialog d;
    EXPECT_EQ(OpenUrlDialog::historyFilePath(), historyPath);
    ASSERT_TRUE(QFile::exists(historyPath));
    EXPECT_EQ(history(), "");
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(historyPath).permissions() & others, 0);
    EXPECT_TRUE(QFileInfo(historyPath).permissions() & QFile::WriteOwner);
    EXPECT_EQ(d.ui->url_box_->count(), 0);
    EXPECT_EQ(d.ui->url_box_->currentText(), "");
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
    OpenUrlDialog d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.constData());
        writeHistory(c.file);
        d.loadUrlHistory();
        EXPECT_EQ(listed(d), c.shown);
        EXPECT_EQ(d.ui->url_box_->currentText(), c.shown.first());
    }
}

TEST_F(OpenUrlTest, TakingAnAddressAppendsOnlyWhenNotAmongTheFiveNewest) {
    writeHistory("u1\r\nu2\r\nu3\r\nu4\r\nu5\r\nu6\r\n");
    OpenUrlDialog d;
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
        d.ui->url_box_->setEditText(s.typed);
        EXPECT_EQ(d.takeUrl(), s.typed);
        if (s.appended) expected += s.typed.toUtf8() + "\n";
        EXPECT_EQ(history(), expected);
    }
    // The next showing lists the new lines, newest first.
    d.loadUrlHistory();
    EXPECT_EQ(listed(d), QStringList({"rtmp://new/live", "rtmp://new/live", "", "u3 ", "U2"}));
    d.ui->url_box_->setEditText("");
    d.takeUrl();
    EXPECT_EQ(history(), expected);  // the empty line is among the five newest now
}

TEST_F(OpenUrlTest, MissingFolderKeepsTheListAndStillReturnsTheText) {
    writeHistory("a\nb\n");
    OpenUrlDialog d;
    ASSERT_TRUE(QDir(QString::fromStdString(home.path()) + "/AppData").removeRecursively());
    d.loadUrlHistory();
    EXPECT_EQ(listed(d), QStringList({"b", "a"}));
    d.ui->url_box_->setEditText("rtsp://cam/live");
    EXPECT_EQ(d.takeUrl(), "rtsp://cam/live");
    EXPECT_FALSE(QFile::exists(historyPath));
}

TEST_F(OpenUrlTest, ReturnAndEnterAcceptEscapeKeepsTheDialogOpen) {
    OpenUrlDialog d;
    d.setFixedSize(400, 240);
    bool stayedOpen = false;
    kvtest::BoxAnswerer answer([&](QWidget* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        stayedOpen = box->isVisible();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_TRUE(answer.seen());
    EXPECT_TRUE(stayedOpen);

    kvtest::BoxAnswerer enter([&](QWidget* box) { QTest::keyClick(box, Qt::Key_Enter); });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    kvtest::BoxAnswerer cancel([&](QWidget*) { d.ui->right_btn_->click(); });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    kvtest::BoxAnswerer ok([&](QWidget*) { d.ui->left_btn_->click(); });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
}

TEST_F(OpenUrlTest, FormAndTheHiddenSaveRow) {
    const QString startDir = QDir::currentPath();
    OpenUrlDialog d;
    EXPECT_EQ(d.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_TRUE(d.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.typeBar->ui->file_path_label_->text(), "Open media from URL");
    EXPECT_TRUE(d.typeBar->ui->close_btn_->isHidden());
    EXPECT_EQ(d.typeBar->geometry(), QRect(0, 0, 520, 44));
    EXPECT_TRUE(d.ui->url_box_->isEditable());
    EXPECT_EQ(d.ui->label->text(), "Media URL:");
    EXPECT_EQ(d.ui->left_btn_->text(), "OK");
    EXPECT_EQ(d.ui->right_btn_->text(), "Cancel");
    for (QWidget* w : {static_cast<QWidget*>(d.ui->save_to_local_checkbox_),
                       static_cast<QWidget*>(d.ui->path_line_), static_cast<QWidget*>(d.ui->browse_btn_)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(d.ui->path_line_->isEnabled());
    EXPECT_EQ(d.ui->path_line_->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(d.saveToLocalPath(), QDir::fromNativeSeparators(startDir) + "/rtmp.mp4");

    QSignalSpy enabled(&d, &OpenUrlDialog::EnableSaveToLocal);
    d.ui->save_to_local_checkbox_->click();
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_TRUE(enabled[0][0].toBool());
    EXPECT_TRUE(d.ui->path_line_->isEnabled());
    EXPECT_TRUE(d.ui->browse_btn_->isEnabled());
    EXPECT_FALSE(d.isSaveToLocal());

    // Reset takes the directory that is current now.
    kvtest::TempDir other;
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(other.path())));
    d.ui->path_line_->setText("/elsewhere.mp4");
    d.resetSaveToLocal();
    ASSERT_TRUE(QDir::setCurrent(startDir));
    EXPECT_EQ(d.saveToLocalPath(), QDir(QString::fromStdString(other.path())).canonicalPath() + "/rtmp.mp4");
    EXPECT_FALSE(d.ui->save_to_local_checkbox_->isChecked());
    EXPECT_FALSE(d.ui->path_line_->isEnabled());
    EXPECT_FALSE(d.isSaveToLocal());
}

TEST_F(OpenUrlTest, Screenshot) {
    writeHistory("rtmp://192.168.1.20/live/cam\nhttp://127.0.0.1:8080/clip.mp4\n");
    OpenUrlDialog d;
    d.loadUrlHistory();
    d.setFixedSize(400, 240);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.typeBar->width(), 400);
    const QImage shot = kvtest::saveShot(&d, "open_url_dialog");
    // The painted face, and transparency outside the rounded corner.
    EXPECT_EQ(shot.pixelColor(200, 225), QColor(238, 238, 238));
    EXPECT_LT(qAlpha(shot.pixel(0, shot.height() - 1)), 40);
    d.ui->url_box_->showPopup();
    QTest::qWait(50);
    if (QWidget* popup = d.ui->url_box_->view()->window(); popup && popup->isVisible())
        kvtest::saveShot(popup, "open_url_dialog_history");
    d.ui->url_box_->hidePopup();
}

}  // namespace
