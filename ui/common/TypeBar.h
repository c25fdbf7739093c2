// Title strip of the frameless dialogs: shows the title and drags the window.
#pragma once

#include <QPoint>
#include <QWidget>

namespace Ui {
class type_bar;
}

class TypeBar : public QWidget {
    Q_OBJECT

public:
    // The parent is also the window that a drag on the strip moves.
    explicit TypeBar(QWidget* parent);
    ~TypeBar() override;

    void setTitle(const QString& title);
    void setCloseButtonVisible(bool visible);

    // Public so carriers can reach the strip's widgets (e.g. the close button).
    Ui::type_bar* ui;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QWidget* dragTarget;
    QPoint pressPos;
    bool dragging;
};
