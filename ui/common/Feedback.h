// The program's message box: a frameless two-button box with a title strip.
// Every box of the program is described by a Feedback::Content and made by
// Feedback::build or Feedback::run.
#pragma once

#include "ui/common/Product.h"

#include <QDialog>
#include <QSize>
#include <QString>

namespace Ui {
class feedback;
}
class TypeBar;

class Feedback : public QDialog {
    Q_OBJECT

public:
    // As built: a pop-up above every window. Dialog and Popup drop the
    // stay-on-top hint; a Popup ends at the first click outside it.
    enum class Mode { OnTop, Dialog, Popup };

    // What one box shows. The defaults are the usual box: 400 x 200, titled
    // with the product name, a dialog with both of the form's buttons.
    struct Content {
        QString text;
        QString title = QLatin1String(kvproduct::kName);
        QSize size{400, 200};
        Mode mode = Mode::Dialog;
        bool leftButton = true;
        bool rightButton = true;
        QString leftText;   // empty: the form's own
        QString rightText;  // empty: the form's own
        bool titleStrip = true;
        Qt::Alignment textAlignment;  // none: the form's own
    };
    // A pop-up notice without buttons.
    static Content notice(const QString& text);
    // A dialog with one button (the left one) that acknowledges.
    static Content message(const QString& text);
    // A dialog with both buttons: exec gives 1 for the left one.
    static Content question(const QString& text);

    // A box showing the content; the parent owns it.
    static Feedback* build(QWidget* parent, const Content& content);
    // The box run modally and gone again: exec's result.
    static int run(QWidget* parent, const Content& content);

    // Once the program is asked to end from outside (a signal), nobody is
    // there to answer: the boxes open now are closed with 0, and from then on
    // exec() logs its text and gives 0 at once, as a box closed unanswered.
    static void stopAsking();

    explicit Feedback(QWidget* parent = nullptr);
    ~Feedback() override;

    // Plain or rich text; links open in the desktop's browser.
    void setText(const QString& text);
    QString text() const;
    void setTitle(const QString& title);
    QString title() const;
    void setLeftBtnVisible(bool visible);
    void setRightBtnVisible(bool visible);
    void setLeftBtnText(const QString& text);
    void setRightBtnText(const QString& text);
    // Both modes drop the stay-on-top hint set at construction.
    void setDialogMode();
    void setPopupMode();

    // Centred over the parent's window unless placed by its owner.
    void setVisible(bool visible) override;

    int exec() override;

    TypeBar* typeBar;

signals:
    void RightBtnClicked();
    void LeftBtnClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply(const Content& content);

    Ui::feedback* ui;
};
