#include "ui/mainwindow/BottomBar.h"

#include "ui/mainwindow/PopupPaint.h"
#include "resources/KvResources.h"
#include "ui/common/MainWindowHost.h"
#include "ui/mainwindow/Projections.h"
#include "ui/mainwindow/TimeText.h"
#include "ui_bottom_bar.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStylePainter>

namespace {

const char* const kMenuStyle =
    "QMenu{\ncolor: #ffffff;\nbackground:#000000;\npadding: 0px 0px 0px 0px;\nfont:13px ;\nborder:none;\n"
    "border-top-left-radius:4px;\nborder-top-right-radius:4px;\nborder-bottom-left-radius:4px;\n"
    "border-bottom-right-radius:4px;}\nQMenu::item{padding: 11px; background:#000000;;}\n"
    "QMenu::item:selected{color:#ffd500;}\nQMenu::item:!focus:selected{color:#000000;}\n"
    "QMenu::item::focus:selected{color:#000000;}";

bool isChinese(const QString& language) { return language == "zh_CN" || language == "zh_TCN"; }

}  // namespace

BottomMenu::BottomMenu(QWidget* parent) : QMenu(parent) {
    setStyleSheet(kMenuStyle);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void BottomMenu::paintEvent(QPaintEvent* event) {
    const QList<QAction*> list = actions();
    if (list.isEmpty()) {
        QMenu::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.fillPath(bubblePath(rect(), kRadius, kArrowWidth, kArrowHeight), QColor(0, 0, 0, 178));

    const QAction* hovered = actionAt(mapFromGlobal(QCursor::pos()));
    const int n = list.size();
    for (int i = 0; i < n; ++i) {
        QAction* a = list.at(i);
        const QRect g = actionGeometry(a);
        if (a == hovered) {
            const QColor fill(25, 25, 25);
            if (i == 0)
                painter.fillPath(topRoundedPath(g, kRadius), fill);
            else if (i == n - 1)
                painter.fillPath(bottomRoundedPath(g, kRadius), fill);
            else
                painter.fillRect(g, fill);
        }
        if (i < kProjectionCount) {
            iconPixmap.load(a->isChecked() ? kProjections[i].checkedMenuIcon : kProjections[i].menuIcon);
            if (!iconPixmap.isNull())
                style()->drawItemPixmap(&painter, g.adjusted(20, 10, 0, 0), Qt::AlignLeft, iconPixmap);
        }
        drawMenuRowText(this, &painter, a, g.adjusted(50, 10, 0, -10), Qt::AlignLeft);
    }
}

BottomBar::BottomBar(QWidget* parent)
    : QWidget(parent),
      ui(nullptr),
      projectionMenu(nullptr),
      generalAction(nullptr),
      curvedAction(nullptr),
      fisheyeAction(nullptr),
      littlePlanetAction(nullptr),
      panoramicAction(nullptr),
      projectionGroup(nullptr),
      mainWindow(MainWindowHost::of(parent)) {
    kvInitResources();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    ui = new Ui::bottom_bar;
    ui->setupUi(this);

    ui->video_length_label_->setText("00:00:00");
    ui->cur_time_label_->setText("00:00:00");
    ui->export_btn_->hide();

    projectionMenu = new BottomMenu(this);
    const bool chinese = mainWindow && isChinese(mainWindow->getUiLanguage());
    projectionMenu->setFixedSize(chinese ? 120 : 140, 215);

    generalAction = new QAction(tr("General"), this);
    curvedAction = new QAction(tr("Curved"), this);
    fisheyeAction = new QAction(tr("Fisheye"), this);
    littlePlanetAction = new QAction(tr("Little planet"), this);
    panoramicAction = new QAction(tr("Panoramic"), this);
    projectionGroup = new QActionGroup(this);
    for (QAction* a : {generalAction, curvedAction, fisheyeAction, littlePlanetAction, panoramicAction}) {
        a->setCheckable(true);
        projectionMenu->addAction(a);
        projectionGroup->addAction(a);
    }
    generalAction->setChecked(true);

    connect(generalAction, &QAction::triggered, this, &BottomBar::PersActionTriggered);
    connect(curvedAction, &QAction::triggered, this, &BottomBar::CurvedActionTriggered);
    connect(fisheyeAction, &QAction::triggered, this, &BottomBar::FisheyeActionTriggered);
    connect(littlePlanetAction, &QAction::triggered, this, &BottomBar::LittlePlanetActionTriggered);
    connect(panoramicAction, &QAction::triggered, this, &BottomBar::OriginalActionTriggered);
    connect(ui->capture_btn_, &QToolButton::clicked, this, &BottomBar::Capture);
}

BottomBar::~BottomBar() { delete ui; }

void BottomBar::setGeneralChecked() { generalAction->setChecked(true); }
void BottomBar::setCurvedChecked() { curvedAction->setChecked(true); }
void BottomBar::setFisheyeChecked() { fisheyeAction->setChecked(true); }
void BottomBar::setLittlePlanetChecked() { littlePlanetAction->setChecked(true); }
void BottomBar::setPanoramicChecked() { panoramicAction->setChecked(true); }

void BottomBar::checkProjection(int viewMode) {
    const int row = projectionRow(viewMode);
    const QList<QAction*> rows = projectionMenu->actions();
    if (row >= 0 && row < rows.size()) rows[row]->setChecked(true);
}

void BottomBar::step(qint64 deltaMs) {
    if (!mainWindow || mainWindow->isImageMediaLoaded() || mainWindow->isStreamMediaLoaded() ||
        !mainWindow->hasVideoPlugin())
        return;
    ProgressSlider* slider = ui->video_progress_slider_;
    qint64 p = slider->position + deltaMs;
    slider->position = p;
    const qint64 duration = mainWindow->mediaDurationMs();
    // Seeks stay within the medium.
    if (p > duration) p = duration;
    if (p < 0) p = 0;
    slider->position = p;
    mainWindow->seekVideoTo(p);
    slider->setSliderPosition(int(p));
    ui->cur_time_label_->setText(formatPlayTime(p));
}

void BottomBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        step(-kStepMs);
        break;
    case Qt::Key_Right:
        step(kStepMs);
        break;
    case Qt::Key_Up:
        if (mainWindow) mainWindow->AddVolumeSlot();
        break;
    case Qt::Key_Down:
        if (mainWindow) mainWindow->SubVolumeSlot();
        break;
    case Qt::Key_Space:
        if (mainWindow) mainWindow->playBtnClicked();
        break;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
        emit quitFullscree();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void BottomBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // (The task bar has nothing to hide on this platform while the menu has the focus.)
    QPainter painter(this);
    QLinearGradient gradient(0, height(), 0, 0);
    gradient.setColorAt(0, QColor(0, 0, 0, 150));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(rect(), gradient);
}
