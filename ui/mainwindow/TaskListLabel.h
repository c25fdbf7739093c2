// The notice strip in the main window's lower left corner: playback is not
// smooth, with a link that switches frame skipping on.
#pragma once

#include <QWidget>

namespace Ui {
class TaskListLabel;
}

class TaskListLabel : public QWidget {
    Q_OBJECT

public:
    explicit TaskListLabel(QWidget* parent = nullptr);
    ~TaskListLabel() override;

    void setLanguage(const QString& language);
    void setStatusText(const QString& text);
    void showNotSmooth();
    void showSmoothOpened();

signals:
    void CheckBtnClicked();

private slots:
    void OnCheckBtnClicked();
    void OnTimerOut();

private:
    Ui::TaskListLabel* ui;
    QString language;
};
