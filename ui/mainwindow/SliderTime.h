// Time bubble shown above the progress slider while the cursor hovers over it.
#pragma once

#include <QWidget>

namespace Ui {
class SliderTime;
}

class SliderTime : public QWidget {
    Q_OBJECT

public:
    explicit SliderTime(QWidget* parent = nullptr);
    ~SliderTime() override;

    // The hovered time, as the bubble shows it.
    void showTime(const QString& text);

    static constexpr int kArrowWidth = 12;
    static constexpr int kArrowHeight = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::SliderTime* ui;
};
