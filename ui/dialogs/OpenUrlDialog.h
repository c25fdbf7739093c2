// Dialog for typing, or picking from the history, the address of a stream.
#pragma once

#include <QDialog>
#include <QStringList>

namespace Ui {
class OpenUrlDialog;
}
class TypeBar;

class OpenUrlDialog : public QDialog {
    Q_OBJECT

public:
    explicit OpenUrlDialog(QWidget* parent = nullptr);
    ~OpenUrlDialog() override;

    // Re-reads url_list.txt and lists the five newest addresses, newest first.
    void loadUrlHistory();
    // Records the typed address in the history, then returns it.
    QString takeUrl();
    bool isSaveToLocal() const;
    QString saveToLocalPath() const;
    void resetSaveToLocal();

    static QString historyFilePath();

    TypeBar* typeBar;

signals:
    void EnableSaveToLocal(bool is_enable);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void OnCheckSaveToLocal(bool is_checked);
    void OnBrowseBtnClicked();

private:
    void appendUrlHistory();
    static QString defaultSavePath();

    Ui::OpenUrlDialog* ui;
    QStringList urlHistory;  // oldest first, as last read
};
