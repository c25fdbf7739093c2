// Frame-skip dialog: the stored value against the dialog's actions, in PlaySet.ini.
#include "ui/dialogs/SkipFrameConfigDlg.h"
#include "ui/common/TypeBar.h"
#include "tests/common/qt_test_support.h"
#include "ui/common/KvSettings.h"
#include "ui_skip_frame_config_dlg.h"
#include "ui_type_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

namespace {

class SkipFrameTest : public ::testing::Test {
protected:
    QString ini() const { return home.configPath("PlaySet.ini"); }
    QVariant stored() { return QSettings(ini(), QSettings::IniFormat).value(kvsettings::kSkipFrameKey); }
    void store(const char* v) {
        QSettings s(ini(), QSettings::IniFormat);
        if (v) s.setValue(kvsettings::kSkipFrameKey, v);
        else s.remove(kvsettings::kSkipFrameKey);
    }

    kvtest::ScratchHome home;
};

enum class Action { None, Ok, Cancel, ToggleOk, ToggleCancel, ToggleTwiceOk, SlotOn, SlotOff };

TEST_F(SkipFrameTest, StoredValueAgainstActions) {
    const struct {
        const char* stored;  // nullptr: no key
        Action action;
        bool shownAtStart;
        const char* after;   // nullptr: no key
        bool skip;
    } cases[] = {
        {nullptr, Action::None, true, "true", true},      // written at construction
        {"", Action::Ok, true, "true", true},
        {"false", Action::None, false, "false", false},
        {"false", Action::ToggleOk, false, "true", true},
        {"false", Action::ToggleCancel, false, "false", false},
        {"true", Action::ToggleOk, true, "false", false},
        {"true", Action::ToggleTwiceOk, true, "true", true},
        {"1", Action::None, true, "1", true},             // unknown text: shown on, left alone
        {"1", Action::Ok, true, "1", true},
        {"1", Action::ToggleOk, true, "false", false},
        {"false", Action::SlotOn, false, "true", true},
        {"true", Action::SlotOff, true, "false", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "<none>") + " / " + std::to_string(int(c.action)));
        store(c.stored);
        SkipFrameConfigDlg d;
        EXPECT_EQ(d.ui->skip_btn_->isChecked(), c.shownAtStart);
        auto run = [&](std::function<void()> inDialog) {
            kvtest::BoxAnswerer answer([&](QWidget*) { inDialog(); });
            d.exec();
            EXPECT_TRUE(answer.seen());
        };
        switch (c.action) {
        case Action::None: break;
        case Action::Ok: run([&] { d.ui->ok_btn_->click(); }); break;
        case Action::Cancel: run([&] { d.ui->cancel_btn_->click(); }); break;
        case Action::ToggleOk: run([&] { d.ui->skip_btn_->click(); d.ui->ok_btn_->click(); }); break;
        case Action::ToggleCancel:
            run([&] { d.ui->skip_btn_->click(); d.ui->cancel_btn_->click(); });
            EXPECT_EQ(d.ui->skip_btn_->isChecked(), c.shownAtStart);  // set back
            break;
        case Action::ToggleTwiceOk:
            run([&] { d.ui->skip_btn_->click(); d.ui->skip_btn_->click(); d.ui->ok_btn_->click(); });
            break;
        case Action::SlotOn: d.OnSetOpenSkipFrame(); break;
        case Action::SlotOff: d.OnSetOpenSkipFrame(false); break;
        }
        EXPECT_EQ(stored().toString(), c.after);
        EXPECT_EQ(d.isSkipFrame(), c.skip);
        EXPECT_EQ(d.ui->skip_btn_->isChecked(), c.skip);
    }
}

TEST_F(SkipFrameTest, UnchangedToggleWritesNothing) {
    store("true");
    SkipFrameConfigDlg d;
    QFile::remove(ini());
    kvtest::BoxAnswerer answer([&](QWidget* box) {
        kvtest::saveShot(box, "skip_frame_dialog");
        d.ui->skip_btn_->click();
        d.ui->skip_btn_->click();
        d.ui->ok_btn_->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(ini()));
    EXPECT_EQ(d.typeBar->ui->file_path_label_->text(), "Play Set");
    EXPECT_EQ(d.size(), QSize(400, 210));
}

}  // namespace
