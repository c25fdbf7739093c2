// Time bubble shown above the progress slider while the cursor hovers over it.
#pragma once

#include "ui_slider_time.h"

#include <QWidget>

class SliderTime : public QWidget {
    Q_OBJECT

public:
    explicit SliderTime(QWidget* parent = nullptr);

    // The hovered time, as the bubble shows it.
    void showTime(const QString& text) { ui.label->setText(text); }

    Ui::SliderTime ui;

    static constexpr int kArrowWidth = 12;
    static constexpr int kArrowHeight = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
};
