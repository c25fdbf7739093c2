// Base of the main window: a frameless window that the user resizes by its
// bottom edge, its right edge or the bottom-right corner.
#pragma once

#include <QMainWindow>

class FramelessWidget : public QMainWindow {
    Q_OBJECT

public:
    explicit FramelessWidget(QWidget* parent = nullptr);

    // The smallest size a resize drag may produce.
    void setMinimumResizeSize(const QSize& size);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Set while the window is in full screen: the edges do not resize then.
    bool resizeLocked = false;
    int startHeight = 0;
    int startWidth = 0;
    QPoint pressPos;
    bool resizing = false;
    bool resizeRight = false;
    bool resizeBottom = false;
    QSize minimumResizeSize;
};
