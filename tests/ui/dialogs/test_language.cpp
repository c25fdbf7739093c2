// Language dialog: "/locale" to the checked button and back.
#include "ui/dialogs/LanguageDialog.h"
#include "ui/common/TypeBar.h"
#include "tests/common/qt_test_support.h"
#include "ui/common/KvSettings.h"
#include "tests/common/named_child.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

namespace {

// Runs the dialog against a scratch KavoPlay.ini to check that a stored locale selects one of
// three radio buttons and that a chosen button comes back as a locale. loadSelection() takes the
// file's value to the buttons and saveSelection() takes the checked button to the file, so most
// checks call the two directly, without showing the dialog. The helpers open the ini file through
// a temporary QSettings, whose destructor writes out pending changes before the dialog reads them.
class LanguageTest : public ::testing::Test {
protected:
    QString ini() const { return home.configPath("KavoPlay.ini"); }
    QVariant stored() { return QSettings(ini(), QSettings::IniFormat).value(kvsettings::kLocaleKey); }
    void store(const QString& v) { QSettings(ini(), QSettings::IniFormat).setValue(kvsettings::kLocaleKey, v); }
    // Joins a code for each checked button, so no choice gives "" and two checked buttons would
    // give a text such as "enzh" that matches no expected value.
    static QString checked(const LanguageDialog& d) {
        QString s;
        if (kvtest::child<QRadioButton*>(&d, "English_radio_")->isChecked()) s += "en";
        if (kvtest::child<QRadioButton*>(&d, "Chinese_radio_")->isChecked()) s += "zh";
        if (kvtest::child<QRadioButton*>(&d, "TChinese_radio_")->isChecked()) s += "tw";
        return s;
    }

    kvtest::ScratchHome home;
};

TEST_F(LanguageTest, StoredLocaleChecksItsButton) {
    const struct {
        const char* locale;
        const char* checked;
    } cases[] = {{"en_US", "en"}, {"zh_CN", "zh"}, {"zh_TCN", "tw"}, {"de_DE", ""}, {"ZH_CN", ""}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        store(c.locale);
        // A dialog per case is needed because an unknown locale keeps the earlier choice: a reused
        // dialog would still show "tw" from "zh_TCN" when "de_DE" expects "".
        LanguageDialog d;  // a first showing
        d.loadSelection();
        EXPECT_EQ(checked(d), c.checked);
        // OK without a choice writes nothing.
        d.saveSelection();
        EXPECT_EQ(stored().toString(), c.locale);
    }
}

TEST_F(LanguageTest, ChoiceIsWrittenAndKeptBetweenShowings) {
    store("zh_CN");
    LanguageDialog d;
    d.loadSelection();
    kvtest::child<QRadioButton*>(&d, "TChinese_radio_")->click();
    EXPECT_EQ(checked(d), "tw");
    EXPECT_EQ(stored().toString(), "zh_CN");  // nothing until saved
    d.loadSelection();  // the next showing checks the stored language again
    EXPECT_EQ(checked(d), "zh");
    kvtest::child<QRadioButton*>(&d, "English_radio_")->click();
    d.saveSelection();
    EXPECT_EQ(stored().toString(), "en_US");

    // The file now holds a locale without a button, so the "en" expected below can come only from
    // the earlier click, not from the file.
    store("fr_FR");
    d.loadSelection();  // an unknown value keeps the user's last choice
    EXPECT_EQ(checked(d), "en");
}

TEST_F(LanguageTest, ButtonsFormAndScreenshot) {
    LanguageDialog d;
    EXPECT_EQ(d.size(), QSize(520, 232));
    EXPECT_EQ(d.typeBar->title(), "Language Settings");
    EXPECT_EQ(d.typeBar->geometry(), QRect(0, 0, 520, 44));
    EXPECT_EQ(kvtest::child<QRadioButton*>(&d, "Chinese_radio_")->text(), QString::fromUtf8("简体中文"));
    EXPECT_EQ(kvtest::child<QRadioButton*>(&d, "TChinese_radio_")->text(), QString::fromUtf8("繁體中文"));
    // Set up before exec(), which blocks until the dialog closes; the click that ends it has to
    // come from this callback.
    kvtest::BoxAnswerer cancel([&](QWidget*) { kvtest::child<QPushButton*>(&d, "Cancel_btn_")->click(); });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    kvtest::BoxAnswerer ok([&](QWidget* box) {
        kvtest::saveShot(box, "language_dialog");
        kvtest::child<QPushButton*>(&d, "confirm_btn_")->click();
    });
    store("zh_TCN");
    d.loadSelection();
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_TRUE(ok.seen());
}

}  // namespace
