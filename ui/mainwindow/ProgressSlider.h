// Slider that jumps to the clicked place, keeps a copy of the playback
// position and reports the hovered place along its groove as a fraction.
#pragma once

#include <QSlider>

class ProgressSlider : public QSlider {
    Q_OBJECT

public:
    explicit ProgressSlider(QWidget* parent = nullptr);

    // The slider value under a point of the slider.
    int valueAtPixel(const QPoint& point);

    qint64 position;       // playback position in milliseconds
    bool reportAnywhere;   // report and follow moves at every x, not only over the groove
    QPoint mousePos;       // last press or move

    // The groove is inset this much at each end by the bar's style sheet.
    static constexpr int kGrooveInset = 11;

signals:
    void SliderPercent(double percent, bool valid);

public slots:
    void OnSliderBarClicked(int action);
    bool event(QEvent* event) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};
