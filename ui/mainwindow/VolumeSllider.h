// Volume pop-up: a mute button above a vertical volume slider.
#pragma once

#include "ui_volume_sllider.h"

#include <QWidget>

class MainWindowHost;

class VolumeSllider : public QWidget {
    Q_OBJECT

public:
    // The parent is the main window; Up and Down go to its volume slots.
    explicit VolumeSllider(QWidget* parent = nullptr);

    Ui::VolumeSllider ui;

    static constexpr int kArrowWidth = 15;
    static constexpr int kArrowHeight = 10;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MainWindowHost* mainWindow;
};
