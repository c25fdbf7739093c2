// The program's message box: a frameless two-button box with a title strip.
#pragma once

#include <QDialog>

namespace Ui {
class feedback;
}
class TypeBar;

class Feedback : public QDialog {
    Q_OBJECT

public:
    explicit Feedback(QWidget* parent = nullptr);
    ~Feedback() override;

    // Plain or rich text; links open in the desktop's browser.
    void setText(const QString& text);
    void setTitle(const QString& title);
    void setLeftBtnVisible(bool visible);
    void setRightBtnVisible(bool visible);
    void setLeftBtnText(const QString& text);
    void setRightBtnText(const QString& text);
    // Both modes drop the stay-on-top hint set at construction.
    void setDialogMode();
    void setPopupMode();

    // Centred over the parent's window unless placed by its owner.
    void setVisible(bool visible) override;

    // Public so owners can reach the widgets (e.g. hide the strip, centre the text).
    Ui::feedback* ui;
    TypeBar* typeBar;

signals:
    void RightBtnClicked();
    void LeftBtnClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
