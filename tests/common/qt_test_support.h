// Helpers for widget tests: screenshots for review and answering boxes that
// block in exec().
#pragma once

#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace kvtest {

// Points HOME at a scratch folder holding the per-user folder
// (AppData/Local/KavoPlay) while it lives.
class ScratchHome {
public:
    ScratchHome() : oldHome(qgetenv("HOME")) {
        qputenv("HOME", QByteArray::fromStdString(dir.path()));
        EXPECT_TRUE(QDir().mkpath(configDir()));
    }
    ~ScratchHome() { qputenv("HOME", oldHome); }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::string& path() const { return dir.path(); }
    QString configDir() const { return QString::fromStdString(dir.path()) + "/AppData/Local/KavoPlay"; }
    QString configPath(const QString& name) const { return configDir() + "/" + name; }

private:
    TempDir dir;
    QByteArray oldHome;
};

// Grabs a widget (with its children) into <output folder>/<name>.png and
// returns the grab. Translucent windows are saved over a dark grey backdrop,
// as they show over the picture, so that light parts stay visible.
inline QImage saveShot(QWidget* widget, const std::string& name) {
    const QImage image = widget->grab().toImage();
    QImage shown = image;
    if (widget->testAttribute(Qt::WA_TranslucentBackground)) {
        shown = QImage(image.size(), QImage::Format_ARGB32);
        shown.setDevicePixelRatio(image.devicePixelRatio());
        shown.fill(QColor(64, 64, 64));
        QPainter painter(&shown);
        painter.drawImage(0, 0, image);
    }
    const std::string path = outputDir() + "/" + name + ".png";
    EXPECT_TRUE(shown.save(QString::fromStdString(path))) << path;
    return image;
}

// The widget's style sheet names at least one picture (url(...)), every one
// loads, and `wanted`, when given, is among them (":images/x.png" and
// ":/images/x.png" are the same resource).
inline void expectStylePictures(const QWidget* widget, const QString& wanted = QString()) {
    QStringList named;
    QRegularExpressionMatchIterator it =
        QRegularExpression(R"(url\(\s*([^)\s]+)\s*\))").globalMatch(widget->styleSheet());
    while (it.hasNext()) named << it.next().captured(1);
    const auto bare = [](QString name) { return name.remove(QRegularExpression("^:/?")); };
    EXPECT_FALSE(named.isEmpty()) << widget->objectName().toStdString() << " names no picture";
    if (!wanted.isEmpty()) {
        EXPECT_TRUE(std::any_of(named.begin(), named.end(), [&](const QString& n) { return bare(n) == bare(wanted); }))
            << widget->objectName().toStdString() << ": " << named.join(" ").toStdString();
    }
    for (const QString& name : named) EXPECT_FALSE(QImage(name).isNull()) << name.toStdString() << " does not load";
}

// Watches for the next modal dialog or pop-up and hands it to `answer`, which
// must close it. Call before the code that runs exec(); `seen()` tells whether
// a box appeared within the time limit (a short one only for showing that none comes).
// While the answerer lives it also keeps a test from hanging inside a box's
// nested event loop: a box left up for the usual deadline (the answer did not
// close it, or it came after the limit and nobody answered it) is a test
// failure, and is closed so that its exec() returns.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::function<void(QWidget*)> answer, int limitMs = int(kWaitDeadline.count()))
        : state(std::make_shared<State>()) {
        state->answer = std::move(answer);
        state->limitMs = limitMs;
        state->clock.start();
        poll(state);
    }
    ~BoxAnswerer() { state->alive = false; }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    bool seen() const { return state->seen; }

private:
    struct State {
        std::function<void(QWidget*)> answer;
        QElapsedTimer clock;
        int limitMs = 0;
        bool seen = false;
        bool alive = true;
        QPointer<QWidget> up;  // the box on screen since `upSince`
        QElapsedTimer upSince;
    };
    static QWidget* shownBox() {
        QWidget* box = QApplication::activePopupWidget();
        if (!box) box = QApplication::activeModalWidget();
        return box && box->isVisible() ? box : nullptr;
    }
    static void poll(std::shared_ptr<State> s) {
        QTimer::singleShot(10, [s] {
            if (!s->alive) return;
            QWidget* box = shownBox();
            if (box && !s->seen && s->clock.elapsed() < s->limitMs) {
                s->seen = true;
                s->answer(box);
                box = shownBox();
            }
            if (!box) {
                s->up = nullptr;
            } else if (box != s->up) {
                s->up = box;
                s->upSince.start();
            } else if (s->upSince.elapsed() >= kWaitDeadline.count()) {
                ADD_FAILURE() << "a " << box->metaObject()->className() << " stayed up for "
                              << s->upSince.elapsed() << " ms with nobody closing it; closed now";
                s->up = nullptr;
                if (auto* dialog = qobject_cast<QDialog*>(box))
                    dialog->reject();
                else
                    box->close();
            }
            poll(s);
        });
    }
    std::shared_ptr<State> state;
};

}  // namespace kvtest
