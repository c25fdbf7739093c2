/*
 * Builds a title bar in code instead of from a form file, plus an empty pop-up. setupUi creates
 * the buttons and the caption in two rows. The TitleBar constructor then fills four menus, most of
 * whose entries emit the bar's own signals, so the owner decides what they do.
 */
#include "ThinWidgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The parent owns the button, so the returned pointer must not be deleted by the caller.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text = QString()) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    b->setStyleSheet("QToolButton{color:#f4f4f4;border:none;background:transparent;}");
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setStyleSheet("QLabel{color:#f4f4f4;}");
    return l;
}

}  // namespace

void Ui_title_bar::setupUi(QWidget* bar) {
    // The name must match the selector in the style sheet below. Without it the bar would lose its
    // background, and the selector keeps that background off the child widgets.
    bar->setObjectName("title_bar");
    bar->setStyleSheet("QWidget#title_bar{background:#323232;}");
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    window_icon_ = toolButton(bar, "window_icon_");
    file_path_label_ = label(bar, "file_path_label_", QString());
    file_path_label_->setAlignment(Qt::AlignCenter);
    minimize_btn_ = toolButton(bar, "minimize_btn_", "_");
    maximize_btn_ = toolButton(bar, "maximize_btn_", "[]");
    close_btn_ = toolButton(bar, "close_btn_", "X");
    top->addWidget(window_icon_);
    // Stretch 1 gives the caption all the spare width, which keeps the window buttons at the right
    // edge.
    top->addWidget(file_path_label_, 1);
    top->addWidget(minimize_btn_);
    top->addWidget(maximize_btn_);
    top->addWidget(close_btn_);
    auto* bottom = new QHBoxLayout;
    file_btn_ = toolButton(bar, "file_btn_", QObject::tr("File"));
    edit_btn_ = toolButton(bar, "edit_btn_", QObject::tr("Tool"));
    set_btn_ = toolButton(bar, "set_btn_", QObject::tr("Set"));
    help_btn_ = toolButton(bar, "help_btn_", QObject::tr("Help"));
    for (QWidget* w : {file_btn_, edit_btn_, set_btn_, help_btn_}) bottom->addWidget(w);
    bottom->addStretch(1);
    column->addLayout(top);
    column->addLayout(bottom);
}

TitleBar::TitleBar(QWidget* parent) : QWidget(parent), ui(new Ui_title_bar) {
    ui->setupUi(this);
    // A QWidget subclass does not draw its style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    fileMenu = new QMenu(this);
    toolMenu = new QMenu(this);
    setMenu = new QMenu(this);
    helpMenu = new QMenu(this);
    openFileAction = fileMenu->addAction(tr("Open file"), this, &TitleBar::TrigOpen);
    openUrlAction = fileMenu->addAction(tr("Open Media from URL"), this, &TitleBar::TrigOpenUrl);
    exportAction = fileMenu->addAction(tr("Export"), this, &TitleBar::TrigExport);
    exitAction = fileMenu->addAction(tr("Exit"), this, &TitleBar::TrigExit);
    captureAction = toolMenu->addAction(tr("Capture"), this, &TitleBar::TrigCapture);
    fileInfoAction = toolMenu->addAction(tr("File information"), this, &TitleBar::TrigFileMsg);
    recordAction = toolMenu->addAction(tr("Record"));
    viveAction = toolMenu->addAction(tr("Output to VIVE"), this, &TitleBar::TrigOpenHtc);
    decodeAction = setMenu->addAction(tr("Decode"), this, &TitleBar::TrigDecode);
    // Created with the bar as parent but put in no menu. insertSetMenuAction can place it above
    // Decode, and triggering it emits TrigPlaySet either way.
    playSetAction = new QAction(tr("Play Set"), this);
    connect(playSetAction, &QAction::triggered, this, &TitleBar::TrigPlaySet);
    aboutAction = helpMenu->addAction(tr("About KavoPlay"));
}

// This frees only the struct of pointers. The widgets are children of the bar and go with it.
TitleBar::~TitleBar() { delete ui; }

MoreFeature::MoreFeature(QWidget* parent) : QWidget(parent) {
    // Qt::Popup makes this a window of its own despite the parent, and a click outside closes it.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    hide();
}
