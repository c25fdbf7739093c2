// Every text of the window, its bars, menus, pop-ups and dialogs fits its
// widget in English and both Chinese translations: no label or button text is
// wider than the room its widget gives it (Qt would cut or elide it), and no
// word-wrapped label needs more height than it has. Each screen is saved for
// review as fit_<language>_<screen>.png.
#include "ui/dialogs/About.h"
#include "ui/mainwindow/BottomBar.h"
#include "ui/dialogs/DecodeDialog.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/common/Feedback.h"
#include "ui/mainwindow/FileInformation.h"
#include "ui/dialogs/LanguageDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/MoreFeature.h"
#include "ui/dialogs/OpenUrlDialog.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/dialogs/PlaySetDialog.h"
#include "ui/dialogs/SkipFrameConfigDlg.h"
#include "ui/mainwindow/TitleBar.h"
#include "ui/dialogs/VideoTypeDlg.h"
#include "ui/mainwindow/VolumeSllider.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/ui/mainwindow/main_window_access.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTranslator>

#include <memory>
#include <string>

namespace {

using Access = MainWindowTestAccess;

// Filled in through the pointer that main hands to runWindowTests. SetUp deletes this folder with
// all its content before each test, so it must name a scratch home and never a real one.
std::string g_home;

// The room a button gives its text.
int textRoom(QAbstractButton* b) {
    QStyleOptionButton opt;
    // Copies the widget's rectangle, state and font metrics into the option; the style works out
    // the contents rectangle from these, not from the widget alone.
    opt.initFrom(b);
    opt.text = b->text();
    // Each button kind has its own style element. For radio buttons and check boxes the contents
    // rectangle leaves out the indicator, which the plain widget width would wrongly count as room
    // for text.
    if (qobject_cast<QRadioButton*>(b))
        return b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b).width();
    if (qobject_cast<QCheckBox*>(b)) return b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b).width();
    if (qobject_cast<QPushButton*>(b))
        return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
    // Other buttons, tool buttons among them, get their full contents width here. The padding a
    // tool button needs is covered by the size hint check in overflowing.
    return b->contentsRect().width();
}

// Measuring HTML as it stands would count its tags as visible text. The conversion also turns line
// breaks and paragraphs into newlines, at which overflowing splits the text.
QString plainText(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

// The texts of `top` and its visible children that do not fit, one line each.
QStringList overflowing(QWidget* top) {
    QStringList problems;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    // findChildren returns descendants only, so the widget itself has to be added to be checked.
    widgets.prepend(top);
    for (QWidget* w : widgets) {
        // isVisibleTo asks whether the child would show if top did, so widgets on hidden pages are
        // skipped.
        if (w != top && !w->isVisibleTo(top)) continue;
        // Applies the style sheet's font before the metrics are read; an unpolished widget could
        // be measured in another font than the one it is drawn with.
        w->ensurePolished();
        const QFontMetrics fm = w->fontMetrics();
        const QString name = QString(w->metaObject()->className()) + "#" + w->objectName();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = plainText(label->text());
            if (text.trimmed().isEmpty()) continue;
            // A wrapping label breaks its lines to suit its width, so the question is whether the
            // height at the present width is enough. The width check below does not apply to it.
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    problems << QString("%1 \"%2\": needs %3 px of height, has %4")
                                    .arg(name, text)
                                    .arg(label->heightForWidth(label->width()))
                                    .arg(label->height());
                continue;
            }
            // QLabel's margin lies inside the contents rectangle on both sides: 100 px of contents
            // with a margin of 5 leave 90 px for text.
            const int room = label->contentsRect().width() - 2 * label->margin();
            // Lines are measured one by one, since the label draws them below each other and only
            // the widest counts.
            for (const QString& line : text.split('\n')) {
                if (fm.horizontalAdvance(line) > room)
                    problems << QString("%1 \"%2\": %3 px wide, room %4").arg(name, line).arg(fm.horizontalAdvance(line)).arg(room);
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = button->text();
            if (text.trimmed().isEmpty()) continue;
            // An icon-only tool button may carry a text that it does not draw, so its width is
            // irrelevant.
            if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            const int room = textRoom(button);
            if (fm.horizontalAdvance(text) > room)
                problems << QString("%1 \"%2\": %3 px wide, room %4").arg(name, text).arg(fm.horizontalAdvance(text)).arg(room);
            // A tool button cuts its text once it is narrower than it asks to be.
            if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->sizeHint().width() > tool->width())
                problems << QString("%1 \"%2\": asks for %3 px, has %4").arg(name, text).arg(tool->sizeHint().width()).arg(tool->width());
        }
    }
    return problems;
}

// A self-painted menu's rows: the text starts after the menu's left inset
// and must end inside the menu.
QStringList overflowingRows(QMenu* menu, int leftInset) {
    QStringList problems;
    const QFontMetrics fm(menu->font());
    for (QAction* a : menu->actions()) {
        // A row of 170 px with a left inset of 20 leaves 150 px for the text. The rows are painted
        // by the menu itself, so the inset has to come from the caller.
        const int room = menu->actionGeometry(a).width() - leftInset;
        if (fm.horizontalAdvance(a->text()) > room)
            problems << QString("row \"%1\": %2 px wide, room %3").arg(a->text()).arg(fm.horizontalAdvance(a->text())).arg(room);
    }
    return problems;
}

// Runs each test once per language. Every run builds a new main window on an emptied home folder;
// check and checkMenu then show one screen at a time, save its picture and report all texts that
// do not fit.
class TextsFit : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Text widths depend on the font, so without this one the results would describe a
        // substitute; the tests are skipped instead.
        if (!QFontDatabase().families().contains("WenQuanYi Micro Hei")) KV_SKIP_MISSING("font WenQuanYi Micro Hei (fonts-wqy-microhei) not installed");
        language = GetParam();
        // Only the two Chinese languages load a translation. It must be installed before the
        // window is built, because widgets take their texts from tr() during construction.
        if (language == "zh_CN" || language == "zh_TCN") {
            ASSERT_TRUE(translator.load(language == "zh_CN" ? ":/Translator/kaplay_zh.qm"
                                                            : ":/Translator/kaplay_fan_zh.qm"));
            QCoreApplication::installTranslator(&translator);
        }
        // Settings left by an earlier run would otherwise reach the new window and change what it
        // shows.
        QDir(QString::fromStdString(g_home)).removeRecursively();
        const QString config = QString::fromStdString(g_home) + "/AppData/Local/KavoPlay";
        QDir().mkpath(config);
        window = std::make_unique<MainWindow>(nullptr, language, config + "/KavoPlay.ini", QSize(960, 640));
        window->show();
        ASSERT_TRUE(kvtest::waitForExposed(window.get()));
    }
    void TearDown() override {
        // The window goes first: removing a translator sends a language change event, which a
        // window still alive would receive. For languages without a translation the removal finds
        // nothing installed and does nothing.
        closeWindow(window);
        QCoreApplication::removeTranslator(&translator);
    }
    // Shows `w` (non-modal), saves its picture and checks its texts.
    void check(QWidget* w, const std::string& screen) {
        SCOPED_TRACE(screen);
        w->show();
        // A failed ASSERT leaves only this helper, so the calling test carries on with its
        // remaining screens.
        ASSERT_TRUE(kvtest::waitForExposed(w));
        // Layouts placed for the sizes and texts just set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Saved before the texts are checked, so a failing screen has its picture too.
        kvtest::saveShot(w, "fit_" + language.toStdString() + "_" + screen);
        const QStringList problems = overflowing(w);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    }
    void checkMenu(QMenu* menu, int leftInset, const std::string& screen) {
        SCOPED_TRACE(screen);
        // popup() returns at once, whereas exec() would block until the menu closes.
        menu->popup(window->mapToGlobal(QPoint(40, 60)));
        ASSERT_TRUE(kvtest::waitForExposed(menu));
        kvtest::saveShot(menu, "fit_" + language.toStdString() + "_" + screen);
        const QStringList problems = overflowingRows(menu, leftInset);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        menu->hide();
    }

    QString language;
    QTranslator translator;
    // Declared after the translator and so destroyed before it.
    std::unique_ptr<MainWindow> window;
};

TEST_P(TextsFit, WindowBarsAndPopUps) {
    // Checked first, before any bar or pop-up is opened over it.
    check(window.get(), "landing_page");
    Access::bottomBar(*window)->show();
    check(Access::bottomBar(*window), "bottom_bar");
    TitleBar* tb = Access::titleBar(*window);
    // The title bar's menus start their texts 20 px in, the projection menu
    // 50 px (after its icons).
    checkMenu(tb->fileMenu, 20, "menu_file");
    checkMenu(tb->toolMenu, 20, "menu_tool");
    checkMenu(tb->setMenu, 20, "menu_set");
    checkMenu(tb->helpMenu, 20, "menu_help");
    checkMenu(Access::projectionMenu(*window), 50, "menu_projection");
    window->showMoreFeatureUi();
    check(Access::moreFeature(*window), "view_options");
    // Each pop-up is hidden once checked, so it cannot cover the next screen.
    Access::moreFeature(*window)->hide();
    check(Access::volumePopup(*window), "volume_popup");
    Access::volumePopup(*window)->hide();
    // (The notice strip is left out: nothing in the player shows it.)
    Access::playList(*window)->resize(300, window->height() - 61);
    check(Access::playList(*window), "play_list");
}

TEST_P(TextsFit, Dialogs) {
    // Fills in the processor and graphics names first. Labels that are still empty are skipped by
    // overflowing, so their real texts would go unchecked.
    Access::decodeDialog(*window)->readCpuName();
    Access::decodeDialog(*window)->detectGpu();
    check(Access::decodeDialog(*window), "decode");
    Access::decodeDialog(*window)->hide();
    check(Access::languageDialog(*window), "language");
    Access::languageDialog(*window)->hide();
    Access::openUrlDialog(*window)->setFixedSize(400, 240);
    check(Access::openUrlDialog(*window), "open_url");
    Access::openUrlDialog(*window)->hide();
    check(Access::skipFrameDialog(*window), "frame_skip");
    Access::skipFrameDialog(*window)->hide();
    check(Access::videoTypeDialog(*window), "video_type");
    Access::videoTypeDialog(*window)->hide();
    // Lives on the stack although the window is its parent. It is destroyed at the end of the
    // test, before TearDown closes the window, so the parent never deletes it.
    PlaySetDialog playSet(window.get());
    check(&playSet, "play_settings");
    playSet.hide();
    check(Access::titleBar(*window)->aboutDialog, "about");
    Access::titleBar(*window)->aboutDialog->hide();

    // Declared outside the loop because the dialogs receive a pointer to it; it outlives both of
    // them. The large width, height and bit rate give long texts to fit.
    KavoPanoPlayer::PluginMediaInfo info;
    info.width = 7680;
    info.height = 3840;
    info.fps = 29.97f;
    info.videoBitrate = 100000000;
    info.audioBitrate = 320000;
    info.sampleRate = 48000;
    info.channels = 2;
    // A new dialog for each kind of file, so nothing set for the video remains in the photo's
    // picture.
    for (bool video : {true, false}) {
        FileInformation d(window.get());
        d.setFixedSize(520, 533);
        d.setDuration("01:23:45");
        d.setMediaInfo(&info);
        d.setFile(video, QDir::homePath() + "/a_rather_long_file_name_for_a_panorama.mp4");
        check(&d, video ? "file_information_video" : "file_information_photo");
    }

    const struct {
        int type;
        const char* name;
    } exports[] = {{ExportTwoLensVideo, "export_video"}, {ExportTwoLensPhoto, "export_photo"}};
    for (const auto& e : exports) {
        ExportDialog d(window.get());
        d.setFrameRate(29.97);
        d.setExportType(e.type);
        d.setSourcePath(QDir::homePath() + "/clip.mp4");
        check(&d, e.name);
    }

    // The window's notices and questions, in the sizes they are shown at.
    const QString notices[] = {
        MainWindow::tr("File format not supported!") + "(.mp4, .mov, .flv, .jpeg)",
        MainWindow::tr("A software update is available. Proceed to download the update?"),
        MainWindow::tr("Are you sure you want to switch languages? If confirm, please restart KavoPlay to make "
                       "language setting effective. "),
        MainWindow::tr("Exporting now, closing KavoPlay will stop the export."),
    };
    int n = 0;
    for (const QString& text : notices) {
        // The caller owns the built box. The unique_ptr deletes it at the end of each round, ahead
        // of its parent window.
        const std::unique_ptr<Feedback> box(Feedback::build(window.get(), Feedback::question(text)));
        check(box.get(), "notice_" + std::to_string(++n));
    }

    // The play list's notices about its file, each step and cause.
    const QString listNotices[] = {
        Play_List::tr("Failed to create play list file. Please check that you have the required access rights."),
        Play_List::tr("Failed to create play list file. There is not enough space on the disk."),
        Play_List::tr("Failed to open play list file. Please check that you have the required access rights."),
        Play_List::tr("Failed to open play list file. There is not enough space on the disk."),
        Play_List::tr("Failed to write play list file. Please check that you have the required access rights."),
        Play_List::tr("Failed to write play list file. There is not enough space on the disk."),
    };
    // Numbering starts again because these pictures have their own prefix: list_notice_1 to
    // list_notice_6.
    n = 0;
    for (const QString& text : listNotices) {
        const std::unique_ptr<Feedback> box(Feedback::build(window.get(), Feedback::notice(text)));
        check(box.get(), "list_notice_" + std::to_string(++n));
    }
}

// "C": the system's locale name that a first start on a machine without a
// locale setting stores; the texts are then the English ones.
INSTANTIATE_TEST_SUITE_P(Languages, TextsFit, ::testing::Values("en_US", "C", "zh_CN", "zh_TCN"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

// Hands over the address of g_home so that the home folder is known to the fixture's SetUp.
int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
