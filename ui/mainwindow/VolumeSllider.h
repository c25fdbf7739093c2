// Volume pop-up: a mute button above a vertical volume slider.
#pragma once

#include <QWidget>

class MainWindowHost;
namespace Ui {
class VolumeSllider;
}

class VolumeSllider : public QWidget {
    Q_OBJECT

public:
    // The parent is the main window; Up and Down go to its volume slots.
    explicit VolumeSllider(QWidget* parent = nullptr);
    ~VolumeSllider() override;

    // What the window asks the pop-up to show: the level 0..100 on the
    // slider (a change is reported by levelChanged), its tip, and the mute
    // button's picture.
    void setLevelRange(int minimum, int maximum);
    int level() const;
    void setLevel(int level);
    void showLevelTip(double volume);
    void showMuted(bool muted);

    static constexpr int kArrowWidth = 15;
    static constexpr int kArrowHeight = 10;

signals:
    void muteClicked();
    void levelChanged(int level);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::VolumeSllider* ui;
    MainWindowHost* mainWindow;
};
