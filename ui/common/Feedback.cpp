/*
 * Implements the message box, from its description to the answer. The factory methods fill a
 * Content, and build or run makes a box and passes it through apply before it is shown. The left
 * button or Enter emits its signal and accepts with 1, while the right button emits and rejects
 * with 0. One flag shared by all boxes, cleared by stopAsking, makes every later exec return 0
 * without showing anything.
 */
#include "ui/common/Feedback.h"

#include "ui/common/TypeBar.h"
#include "base/Logger.h"
#include "ui_feedback.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kStripHeight = 44;
const QColor kFaceColor(238, 238, 238, 255);
bool g_asking = true;  // GUI thread only
}  // namespace

Feedback::Feedback(QWidget* parent) : QDialog(parent), typeBar(nullptr), ui(new Ui::feedback) {
    ui->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Only the painted rounded face shows.
    setAttribute(Qt::WA_TranslucentBackground);

    typeBar = new TypeBar(this);
    typeBar->resize(width(), kStripHeight);
    typeBar->move(0, 0);
    typeBar->setStyleSheet(
        "QWidget#type_bar{ background-color:#ffffff;font:14px;} \n"
        "QLabel#file_path_label_{  background-color:#ffffff; color:#181818;font:14px;}");

    connect(typeBar, &TypeBar::closeClicked, this, &QWidget::close);
    // The signals go out before the box closes.
    connect(ui->left_btn_, &QPushButton::clicked, this, &Feedback::LeftBtnClicked);
    connect(ui->right_btn_, &QPushButton::clicked, this, &Feedback::RightBtnClicked);
    // Qt calls the slots in the order they were connected, so these two lines have to stay below
    // the signal connections.
    connect(ui->left_btn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->right_btn_, &QPushButton::clicked, this, &QDialog::reject);

    ui->feedback_text->setOpenExternalLinks(true);
    ui->feedback_text->setAlignment(Qt::AlignVCenter);
}

// The title strip is a child widget and goes with the box; the form object is no widget and has to
// be deleted here.
Feedback::~Feedback() { delete ui; }

Feedback::Content Feedback::notice(const QString& text) {
    Content c;
    c.text = text;
    c.mode = Mode::Popup;
    c.leftButton = c.rightButton = false;
    return c;
}

Feedback::Content Feedback::message(const QString& text) {
    Content c;
    c.text = text;
    c.rightButton = false;
    return c;
}

Feedback::Content Feedback::question(const QString& text) {
    Content c;
    c.text = text;
    return c;
}

// Meant for a fresh box: buttons and strip are only ever hidden here, and empty button texts or no
// alignment keep what the constructor and the form set. The OnTop mode needs no call, because the
// constructor's flags already are that mode.
void Feedback::apply(const Content& c) {
    setFixedSize(c.size);
    if (c.mode == Mode::Dialog) setDialogMode();
    if (c.mode == Mode::Popup) setPopupMode();
    if (!c.leftButton) setLeftBtnVisible(false);
    if (!c.rightButton) setRightBtnVisible(false);
    if (!c.leftText.isEmpty()) setLeftBtnText(c.leftText);
    if (!c.rightText.isEmpty()) setRightBtnText(c.rightText);
    if (!c.titleStrip) typeBar->hide();
    if (c.textAlignment) ui->feedback_text->setAlignment(c.textAlignment);
    setText(c.text);
    setTitle(c.title);
}

Feedback* Feedback::build(QWidget* parent, const Content& content) {
    auto* box = new Feedback(parent);
    box->apply(content);
    return box;
}

int Feedback::run(QWidget* parent, const Content& content) {
    // The box lives on the stack, so the parent must outlive the call.
    Feedback box(parent);
    box.apply(content);
    return box.exec();
}

void Feedback::stopAsking() {
    // Cleared before any box closes, so that code which resumes and asks again gets 0 at once.
    g_asking = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<Feedback*>(w);
        if (box && box->isVisible()) {
            Logger::errorf("Box : closed unanswered, the program is ending: %s", box->text().toLocal8Bit().constData());
            box->done(0);
        }
    }
}

int Feedback::exec() {
    if (g_asking) return QDialog::exec();
    Logger::errorf("Box : not shown, the program is ending: %s", text().toLocal8Bit().constData());
    // Leaves the box as a rejected exec would: the result is 0, and a box set to delete itself on
    // close is still deleted, but only later, so the caller can read it first.
    setResult(0);
    if (testAttribute(Qt::WA_DeleteOnClose)) deleteLater();
    return 0;
}

void Feedback::setText(const QString& text) { ui->feedback_text->setText(text); }

QString Feedback::text() const { return ui->feedback_text->text(); }

void Feedback::setTitle(const QString& title) { typeBar->setTitle(title); }

QString Feedback::title() const { return typeBar->title(); }

void Feedback::setLeftBtnVisible(bool visible) { ui->left_btn_->setVisible(visible); }

void Feedback::setRightBtnVisible(bool visible) { ui->right_btn_->setVisible(visible); }

void Feedback::setLeftBtnText(const QString& text) { ui->left_btn_->setText(text); }

void Feedback::setRightBtnText(const QString& text) { ui->right_btn_->setText(text); }

void Feedback::setDialogMode() {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::NonModal);
}

void Feedback::setPopupMode() {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setWindowModality(Qt::NonModal);
}

void Feedback::setVisible(bool visible) {
    // The toolkit's own placement guesses frame sizes and may leave the box
    // off the window's centre (or at its corner, for a pop-up); a box its
    // owner has moved stays where it was put.
    const bool centre = visible && !isVisible() && parentWidget() && !testAttribute(Qt::WA_Moved);
    if (centre) {
        const QRect over = parentWidget()->window()->geometry();
        // For a window at 100, 100 of 1000 x 800 and a box of 400 x 200, the box goes to 400, 400.
        move(over.x() + (over.width() - width()) / 2, over.y() + (over.height() - height()) / 2);
    }
    QDialog::setVisible(visible);
    // Not the owner's placement: the next showing centres the box again.
    if (centre) setAttribute(Qt::WA_Moved, false);
}

void Feedback::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Same order as a click on the left button, and it also works when that button is hidden.
        emit LeftBtnClicked();
        accept();
        return;
    }
    // Not QDialog's handling: Escape closes only a pop-up, and there is no default button.
    QWidget::keyPressEvent(event);
}

void Feedback::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.setBrush(QBrush(kFaceColor));
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 3, 3, Qt::AbsoluteSize);
    painter.fillPath(face, QBrush(kFaceColor));
}

void Feedback::resizeEvent(QResizeEvent* event) {
    // The strip is null until the constructor has made it.
    if (typeBar) {
        typeBar->resize(width(), kStripHeight);
        typeBar->move(0, 0);
    }
    QDialog::resizeEvent(event);
}
