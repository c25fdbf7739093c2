// The black translucent overlay laid over the main window while the pause
// animation runs; it hides itself when the widget it watches is hidden.
#pragma once

#include <QFrame>

class MaskFrame : public QFrame {
    Q_OBJECT

public:
    explicit MaskFrame(QWidget* parent = nullptr);

    void setWatchedWidget(QWidget* widget);
    void setMainWidget(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* watchedWidget = nullptr;
    QWidget* mainWidget = nullptr;
};
