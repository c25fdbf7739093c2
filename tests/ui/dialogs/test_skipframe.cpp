// Frame-skip dialog: the stored value against the dialog's actions, in PlaySet.ini.
#include "ui/dialogs/SkipFrameConfigDlg.h"
#include "ui/common/TypeBar.h"
#include "tests/common/qt_test_support.h"
#include "ui/common/KvSettings.h"
#include "tests/common/named_child.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

namespace {

// Checks what the frame-skip dialog shows and stores for different texts in PlaySet.ini. The
// dialog reads the file when constructed, so each test stores its value first, then builds the
// dialog and acts on it. Toggles made while it runs are kept by OK and undone by Cancel, while the
// OnSetOpenSkipFrame() slot stores its value without the dialog being run. The file, isSkipFrame()
// and the button are compared afterwards.
class SkipFrameTest : public ::testing::Test {
protected:
    QString ini() const { return home.configPath("PlaySet.ini"); }
    QVariant stored() { return QSettings(ini(), QSettings::IniFormat).value(kvsettings::kSkipFrameKey); }
    // Null removes the key, while "" stores an empty text. The removal matters because the file
    // outlives each case within a test.
    void store(const char* v) {
        QSettings s(ini(), QSettings::IniFormat);
        if (v) s.setValue(kvsettings::kSkipFrameKey, v);
        else s.remove(kvsettings::kSkipFrameKey);
    }

    kvtest::ScratchHome home;
};

// The two Slot actions call the dialog's slot directly; the Toggle actions click the button once
// or twice before closing. The number of the action appears in the failure trace.
enum class Action { None, Ok, Cancel, ToggleOk, ToggleCancel, ToggleTwiceOk, SlotOn, SlotOff };

TEST_F(SkipFrameTest, StoredValueAgainstActions) {
    // In these rows just the exact text "false" shows the switch off. An unknown "1" counts as on
    // and survives an OK without a change, but one toggle and OK replace it with "false".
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
        QToolButton* skip = kvtest::child<QToolButton*>(&d, "skip_btn_");
        QPushButton* ok = kvtest::child<QPushButton*>(&d, "ok_btn_");
        QPushButton* cancel = kvtest::child<QPushButton*>(&d, "cancel_btn_");
        EXPECT_EQ(skip->isChecked(), c.shownAtStart);
        // exec() blocks, so the answerer is set up first and the given steps run inside the
        // dialog. They must end with a click on OK or Cancel, or exec() would not return; seen()
        // confirms that they ran.
        auto run = [&](std::function<void()> inDialog) {
            kvtest::BoxAnswerer answer([&](QWidget*) { inDialog(); });
            d.exec();
            EXPECT_TRUE(answer.seen());
        };
        switch (c.action) {
        case Action::None: break;
        case Action::Ok: run([&] { ok->click(); }); break;
        case Action::Cancel: run([&] { cancel->click(); }); break;
        case Action::ToggleOk: run([&] { skip->click(); ok->click(); }); break;
        case Action::ToggleCancel:
            run([&] { skip->click(); cancel->click(); });
            // Starting from "false", the click turns the button on and Cancel has to turn it off
            // again, so a later showing does not begin with a rejected choice.
            EXPECT_EQ(skip->isChecked(), c.shownAtStart);  // set back
            break;
        case Action::ToggleTwiceOk:
            run([&] { skip->click(); skip->click(); ok->click(); });
            break;
        // The default argument means on: a call without one is expected to store "true".
        case Action::SlotOn: d.OnSetOpenSkipFrame(); break;
        case Action::SlotOff: d.OnSetOpenSkipFrame(false); break;
        }
        EXPECT_EQ(stored().toString(), c.after);
        EXPECT_EQ(d.isSkipFrame(), c.skip);
        EXPECT_EQ(kvtest::child<QToolButton*>(&d, "skip_btn_")->isChecked(), c.skip);
    }
}

TEST_F(SkipFrameTest, UnchangedToggleWritesNothing) {
    store("true");
    SkipFrameConfigDlg d;
    // Removed after construction, so that a write would bring the file back. Comparing the stored
    // value could not reveal this, since rewriting "true" over "true" looks the same.
    QFile::remove(ini());
    kvtest::BoxAnswerer answer([&](QWidget* box) {
        kvtest::saveShot(box, "skip_frame_dialog");
        kvtest::child<QToolButton*>(&d, "skip_btn_")->click();
        kvtest::child<QToolButton*>(&d, "skip_btn_")->click();
        kvtest::child<QPushButton*>(&d, "ok_btn_")->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(ini()));
    EXPECT_EQ(d.typeBar->title(), "Play Set");
    EXPECT_EQ(d.size(), QSize(400, 210));
}

}  // namespace
