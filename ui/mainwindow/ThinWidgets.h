// Thin first versions of the main window's title bar and view-option pop-up: each has its
// constructor and the form objects the window wires to; their own behaviour
// (menus, drawing, gestures, settings) is filled in later.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

class MainWindow;

struct Ui_title_bar {
    QToolButton* window_icon_;
    QToolButton* file_btn_;
    QToolButton* edit_btn_;
    QToolButton* set_btn_;
    QToolButton* help_btn_;
    QLabel* file_path_label_;
    QToolButton* minimize_btn_;
    QToolButton* maximize_btn_;
    QToolButton* close_btn_;
    void setupUi(QWidget* bar);
};

class TitleBar : public QWidget {
    Q_OBJECT

public:
    explicit TitleBar(QWidget* parent);
    ~TitleBar() override;

    void setCaptureEnabled(bool on) { captureAction->setEnabled(on); }
    void setFileInfoEnabled(bool on) { fileInfoAction->setEnabled(on); }
    void setRecordEnabled(bool on) { recordAction->setEnabled(on); }
    void setExportEnabled(bool on) { exportAction->setEnabled(on); }
    void setViveEnabled(bool on) { viveAction->setEnabled(on); }
    void setDecodeEnabled(bool on) { decodeAction->setEnabled(on); }
    bool isExportEnabled() const { return exportAction->isEnabled(); }
    void insertSetMenuAction(QAction* action) { setMenu->insertAction(decodeAction, action); }

    Ui_title_bar* ui;
    QMenu* helpMenu;
    QMenu* fileMenu;
    QMenu* toolMenu;
    QMenu* setMenu;
    QAction* aboutAction;
    QAction* recordAction;
    QAction* captureAction;
    QAction* fileInfoAction;
    QAction* openFileAction;
    QAction* openUrlAction;
    QAction* viveAction;
    QAction* exportAction;
    QAction* exitAction;
    QAction* decodeAction;
    QAction* playSetAction;

signals:
    void TrigExit();
    void TrigOpen();
    void TrigOpenUrl();
    void TrigOpenHtc();
    void TrigExport();
    void TrigCapture();
    void TrigFileMsg();
    void TrigDecode();
    void TrigPlaySet();
};

// The view-option pop-up (rotation and projection cycle).
class MoreFeature : public QWidget {
    Q_OBJECT

public:
    explicit MoreFeature(QWidget* parent);
    // Reads the play settings file into the window's choices.
    void loadSettings() {}

signals:
    void openFileMsgSig();
};
