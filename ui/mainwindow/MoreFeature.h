// View-option pop-up: the file-information link, the projection-cycle switch
// and the automatic rotation choice, kept in PlaySet.ini.
#pragma once

#include <QWidget>

class MainWindowHost;

namespace Ui {
class MoreFeature;
}

class MoreFeature : public QWidget {
    Q_OBJECT

public:
    // The parent is the main window, whose rotation and cycle flags the pop-up mirrors.
    explicit MoreFeature(QWidget* parent = nullptr);
    ~MoreFeature() override;

    void loadSettings();
    void saveSettings();

    static constexpr const char* kCycleOnStyle =
        "QToolButton{border-image:url(:images/effectsb.png);background: transparent;}";
    static constexpr const char* kCycleOffStyle =
        "QToolButton{border-image:url(:images/effects.png);background: transparent;}";

signals:
    void openFileMsgSig();

public slots:
    void OnModeBtnClicked();
    void OnDefaultRotationBtnClicked();
    void OnLeftRotationBtnClicked();
    void OnRightRotationBtnClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void chooseRotation(bool left, bool right);
    void setLinkLook(bool hovered);

    Ui::MoreFeature* ui;
    MainWindowHost* mainWindow;
    QString modeValue;
    QString rotationValue;
};
