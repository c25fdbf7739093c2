// Control strip at the bottom of the main window and its projection menu.
#pragma once

#include <QMenu>
#include <QPixmap>
#include <QWidget>

class QAction;
class QActionGroup;
class MainWindowHost;

namespace Ui {
class bottom_bar;
}

// Projection menu: a dark rounded bubble with a downward arrow, rows painted
// with an icon each.
class BottomMenu : public QMenu {
    Q_OBJECT

public:
    explicit BottomMenu(QWidget* parent = nullptr);

    static constexpr int kRadius = 4;
    static constexpr int kArrowWidth = 15;
    static constexpr int kArrowHeight = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap iconPixmap;
};

class BottomBar : public QWidget {
    Q_OBJECT

public:
    // The parent is the main window: it receives the keyboard commands.
    explicit BottomBar(QWidget* parent = nullptr);
    ~BottomBar() override;

    void setGeneralChecked();
    void setCurvedChecked();
    void setFisheyeChecked();
    void setLittlePlanetChecked();
    void setPanoramicChecked();
    // Checks the menu row of one of the offered view modes (VIEW_MODE_*).
    void checkProjection(int viewMode);

    Ui::bottom_bar* ui;
    BottomMenu* projectionMenu;
    QAction* generalAction;
    QAction* curvedAction;
    QAction* fisheyeAction;
    QAction* littlePlanetAction;
    QAction* panoramicAction;
    QActionGroup* projectionGroup;

    static constexpr qint64 kStepMs = 5000;

signals:
    void PersActionTriggered();
    void CurvedActionTriggered();
    void FisheyeActionTriggered();
    void LittlePlanetActionTriggered();
    void OriginalActionTriggered();
    void Capture();
    void quitFullscree();
    void SliderPercentSig(double percent, bool valid);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Tab leaves full screen rather than moving the focus between the buttons.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void step(qint64 deltaMs);

    MainWindowHost* mainWindow;
};
