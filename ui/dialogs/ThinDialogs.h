// Thin first versions of dialogs the main window creates at start: each has
// its constructor and the form objects the window wires to; their own
// behaviour is filled in later.
#pragma once

#include <QDialog>
#include <QPushButton>

// Video type choice; created by the main window and never shown.
class VideoTypeDlg : public QDialog {
    Q_OBJECT

public:
    explicit VideoTypeDlg(QWidget* parent);
    QPushButton* stand_btn_;
    QPushButton* lumo_btn_;
    QPushButton* duvels_btn_;
};

// Buffering indicator; never shown by the main window.
class BufferDialog : public QDialog {
    Q_OBJECT

public:
    explicit BufferDialog(QWidget* parent);
};

class LanguageDialog : public QDialog {
    Q_OBJECT

public:
    explicit LanguageDialog(QWidget* parent);
};

class SkipFrameConfigDlg : public QDialog {
    Q_OBJECT

public:
    explicit SkipFrameConfigDlg(QWidget* parent);

public slots:
    void OnSetOpenSkipFrame() {}
};

// Decoder choice; the main window asks it for the stored choice.
class DecodeDialog : public QDialog {
    Q_OBJECT

public:
    explicit DecodeDialog(QWidget* parent);
};
