// Frame-skip setting: may frames be skipped when decoding cannot keep up.
// Kept as "true"/"false" under "/skip_frame" in PlaySet.ini.
#pragma once

#include <QDialog>

namespace Ui {
class SkipFrameConfigDlg;
}
class TypeBar;

class SkipFrameConfigDlg : public QDialog {
    Q_OBJECT

public:
    explicit SkipFrameConfigDlg(QWidget* parent = nullptr);
    ~SkipFrameConfigDlg() override;

    void loadSkipFrame();
    void saveSkipFrame();
    bool isSkipFrame() const { return skipFrame; }

    TypeBar* typeBar;

signals:
    void SkipFrameConfigChanged(bool open);

public slots:
    // Switches the setting and writes it at once, without showing the dialog.
    void OnSetOpenSkipFrame(bool open = true);

private slots:
    void OnConfirmBtnClicked();
    void OnCancelBtnClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::SkipFrameConfigDlg* ui;
    bool skipFrame;
};
