// Top strip of the frameless main window: caption, window buttons and the
// File / Tool / Set / Help menus.
#pragma once

#include <QMenu>
#include <QPoint>
#include <QWidget>

class About;
class QAction;
class MainWindowHost;

namespace Ui {
class title_bar;
}

// Black menu that paints its own rows (no icons, separators or check marks).
class CustomMenu : public QMenu {
    Q_OBJECT

public:
    explicit CustomMenu(QWidget* parent = nullptr);

    bool centreText;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TitleBar : public QWidget {
    Q_OBJECT

public:
    // The parent is the main window: the bar moves, maximises and snaps it.
    explicit TitleBar(QWidget* parent = nullptr);
    ~TitleBar() override;

    void setCaptureEnabled(bool enabled);
    void setFileInfoEnabled(bool enabled);
    void setRecordEnabled(bool enabled);
    void setExportEnabled(bool enabled);
    void setViveEnabled(bool enabled);
    void setDecodeEnabled(bool enabled);
    bool isExportEnabled() const;
    void insertSetMenuAction(QAction* action);

    // What the window asks the bar to show.
    enum class Menu { Help, File, Tool, Set };
    // Opens a menu under its button.
    void popupMenu(Menu menu);
    // The caption: the medium's name, its full path as the tip.
    void showFile(const QString& text, const QString& toolTip);
    // The maximise button as "restore" while the window fills the screen.
    void showWindowMaximized(bool on);

    // Address of the help page: the configured help host + "/detail/9"; empty when none.
    static QString helpPageUrl();

    CustomMenu* helpMenu;
    CustomMenu* fileMenu;
    CustomMenu* toolMenu;
    CustomMenu* setMenu;
    QAction* feedbackAction;
    QAction* faqAction;
    QAction* aboutAction;
    QAction* recordAction;
    QAction* captureAction;
    QAction* fileInfoAction;
    QAction* openFileAction;
    QAction* openUrlAction;
    QAction* viveAction;
    QAction* exportAction;
    QAction* exitAction;
    QAction* duvelLiveAction;
    QAction* decodeAction;
    QAction* playSetAction;
    About* aboutDialog;

signals:
    void TrigRecord();
    void TrigCapture();
    void TrigFileMsg();
    void TrigOpen();
    void TrigOpenUrl();
    void TrigOpenHtc();
    void TrigExport();
    void TrigExit();
    void TrigDuvelLive();
    void TrigDecode();
    void TrigPlaySet();
    void maximizeClicked();
    void closeClicked();
    void helpClicked();
    void fileClicked();
    void toolClicked();
    void setClicked();

public slots:
    void SetHtcbuttonText();
    void on_minimize_btn__clicked();

public:
    void openFeedbackProgram();
    void openHelpPage();
    void showAboutDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildMenus();
    void leaveFullScreenUnderCursor(const QPoint& globalCursor);

    Ui::title_bar* ui;
    QWidget* window;              // the main window as a widget
    MainWindowHost* mainWindow;   // the main window's operations and flags
    QPoint pressPos;
    bool mousePressed;
    bool viveOutputOn;
    bool snappedLeft;
    bool snappedRight;
};
