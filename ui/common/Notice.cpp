/*
 * Builds a box on the stack, hides both of its buttons and blocks in exec() until the user
 * dismisses it.
 */
#include "ui/common/Notice.h"

#include "ui/common/Feedback.h"

void showNotice(QWidget* parent, const QString& text, int width, int height) {
    Feedback box(parent);
    box.setFixedSize(width, height);
    box.setLeftBtnVisible(false);
    box.setRightBtnVisible(false);
    box.setPopupMode();
    box.setTitle("KavoPlay");
    box.setText(text);
    box.exec();
}
