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
    QString title() const;
    void setCloseButtonVisible(bool visible);

signals:
    void closeClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Ui::type_bar* ui;
    QWidget* dragTarget;
    QPoint pressPos;
    bool dragging;
};
