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

    // What the window asks the bar to show.
    enum class Media { Video, Photo, Stream };
    // The controls for a newly opened medium; a photo or a stream shows no
    // times and has no progress range.
    void showControlsFor(Media media);
    // Export offered for the medium: its size is known.
    void setExportReady(bool ready);
    // The play button's picture and tip; the progress slider follows the
    // playback from then on.
    void setPlaying(bool playing);
    void setProgressEnabled(bool enabled);
    // The medium's length: the range of the progress slider, without a seek.
    void setDuration(qint64 ms);
    // The playback position, while the user does not hold the slider.
    void showPosition(qint64 ms);
    // The current-time text alone.
    void showTime(qint64 ms);
    // The progress slider back to the start (a seek, where a medium plays),
    // and with it its time.
    void resetSlider();
    void rewind();
    // The landing page: no length shown.
    void clearDuration();
    QString durationText() const;
    // Seeks by a step from where playback is (the player's clock, else the
    // position the slider keeps), within the medium, when a video plays.
    void seekBy(qint64 deltaMs);
    // One of the offered projections (VIEW_MODE_*): its menu row checked and
    // its picture on the projection button.
    void showProjection(int viewMode);
    // Checks the menu row of one of the offered view modes (VIEW_MODE_*).
    void checkProjection(int viewMode);
    // Opens the projection menu with its arrow at x and its foot at bottom
    // (global coordinates).
    void popupProjectionMenu(int centreX, int bottom);
    // The projection menu stands open over the window.
    bool projectionMenuShown() const;
    void showMuted(bool muted);
    void showFullscreen(bool on);
    // The export button: idle, or one frame (1..kExportFrames) of its animation.
    void showExportIdle();
    void showExporting(int frame, const QString& toolTip);
    static constexpr int kExportFrames = 14;

    // Where the bar's pop-ups stand: the horizontal centre of a button in
    // the bar's coordinates, and the height of the progress slider.
    enum class PopupButton { Volume, Projection, More };
    int buttonCentre(PopupButton button) const;
    int progressHeight() const;
    // The x of a fraction of the progress groove, in the bar's coordinates.
    double progressX(double fraction) const;

    // True once after a press on a button that opens a pop-up: the pop-up
    // takes the pointer, and the bar's leave that follows must not hide it.
    bool takePopupLeave();

    QAction* generalAction;
    QAction* curvedAction;
    QAction* fisheyeAction;
    QAction* littlePlanetAction;
    QAction* panoramicAction;
    QActionGroup* projectionGroup;

    // The seek step of the arrow keys.
    static constexpr qint64 kSeekStepMs = 5000;

signals:
    void PersActionTriggered();
    void CurvedActionTriggered();
    void FisheyeActionTriggered();
    void LittlePlanetActionTriggered();
    void OriginalActionTriggered();
    void Capture();
    void quitFullscree();
    void SliderPercentSig(double percent, bool valid);
    void playClicked();
    void volumeClicked();
    void moreClicked();
    void fullscreenClicked();
    void projectionClicked();
    void exportClicked();
    // The progress slider's value changed by the user or the playback.
    void progressMoved(int position);
    void progressHovered(double fraction, bool valid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Tab leaves full screen rather than moving the focus between the buttons.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void connectProgress();
    void disconnectProgress();

    Ui::bottom_bar* ui;
    // Object name "projection_menu".
    BottomMenu* projectionMenu;
    MainWindowHost* mainWindow;
    int shownViewMode;
    bool muted = false;
    bool fullscreen = false;
    bool popupPressed = false;
};
