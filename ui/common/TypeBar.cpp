#include "ui/common/TypeBar.h"

#include "resources/KvResources.h"
#include "ui_type_bar.h"

#include <QMouseEvent>

TypeBar::TypeBar(QWidget* parent)
    : QWidget(parent), ui(new Ui::type_bar), dragTarget(parent), pressPos(0, 0), dragging(false) {
    kvInitResources();  // the close button's images
    ui->setupUi(this);
    ui->file_path_label_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ui->close_btn_->hide();
    connect(ui->close_btn_, &QToolButton::clicked, this, &TypeBar::closeClicked);
}

TypeBar::~TypeBar() { delete ui; }

void TypeBar::setTitle(const QString& title) { ui->file_path_label_->setText(title); }

QString TypeBar::title() const { return ui->file_path_label_->text(); }

void TypeBar::setCloseButtonVisible(bool visible) { ui->close_btn_->setVisible(visible); }

// Other buttons are swallowed so they never reach the dialog beneath.
void TypeBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressPos = event->pos();
        dragging = true;
    }
}

void TypeBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressPos = event->pos();
        dragging = false;
    }
}

void TypeBar::mouseMoveEvent(QMouseEvent* event) {
    // The strip moves with its window, so the grab point stays under the cursor.
    if ((event->buttons() & Qt::LeftButton) && dragging && dragTarget)
        dragTarget->move(dragTarget->pos() + (event->pos() - pressPos));
}
