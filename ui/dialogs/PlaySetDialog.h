// Playback settings: switches for automatic rotation and the projection cycle,
// working on the main window's flags; "/rotation" and "/mode" in PlaySet.ini.
#pragma once

#include <QDialog>

namespace Ui {
class PlaySetDialog;
}
class TypeBar;
class MainWindowHost;

class PlaySetDialog : public QDialog {
    Q_OBJECT

public:
    // The parent is the main window.
    explicit PlaySetDialog(QWidget* parent = nullptr);
    ~PlaySetDialog() override;

    void loadSettings();
    void saveSettings();

    TypeBar* typeBar;

public slots:
    void OnRotationBtnClicked();
    void OnModeBtnClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showRotation(bool on);
    void showCycle(bool on);

    Ui::PlaySetDialog* ui;
    MainWindowHost* mainWindow;
    QString rotationValue;
    QString modeValue;
};
