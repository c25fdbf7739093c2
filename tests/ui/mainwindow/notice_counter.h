// Answers every notice box (Feedback run modally) while it lives, counting
// them, for window tests that check that one failure brings one notice.
#pragma once

#include "ui/common/Feedback.h"
#include "tests/common/named_child.h"

#include <QPushButton>
#include <QWidget>
#include <QApplication>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class NoticeCounter {
public:
    // `first` sees the first box before it is answered (e.g. for a screenshot).
    explicit NoticeCounter(std::function<void(QWidget*)> first = {}) : onFirst(std::move(first)) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<Feedback*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            if (++boxes == 1 && onFirst) onFirst(box);
            lastText = box->text();
            kvtest::child<QPushButton*>(box, "left_btn_")->click();
        });
        timer.start(20);
    }
    NoticeCounter(const NoticeCounter&) = delete;
    NoticeCounter& operator=(const NoticeCounter&) = delete;

    int count() const { return boxes; }
    const QString& text() const { return lastText; }

private:
    std::function<void(QWidget*)> onFirst;
    QTimer timer;
    int boxes = 0;
    QString lastText;
};
