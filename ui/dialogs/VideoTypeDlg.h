// Video type choice (2:1 panorama, one-lens or two-lens camera) and the
// buffering indicator. The main window creates and connects both.
#pragma once

#include <QDialog>

namespace Ui {
class VideoTypeDlg;
class BufferDialog;
}
class QMovie;
class TypeBar;

class VideoTypeDlg : public QDialog {
    Q_OBJECT

public:
    explicit VideoTypeDlg(QWidget* parent = nullptr);
    ~VideoTypeDlg() override;

    TypeBar* typeBar;

signals:
    // The kind of video chosen, as its button is clicked.
    void standardChosen();
    void lumoChosen();
    void duvelsChosen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::VideoTypeDlg* ui;
};

class BufferDialog : public QDialog {
    Q_OBJECT

public:
    explicit BufferDialog(QWidget* parent = nullptr);
    ~BufferDialog() override;

    // Starts the animation, or stops it when it runs.
    void setLoading(bool on);
    bool isLoading() const { return loading; }

    QMovie* movie;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::BufferDialog* ui;
    bool loading;
};
