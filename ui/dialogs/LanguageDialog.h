// Language choice: English, Simplified or Traditional Chinese, kept under
// "/locale" in KavoPlay.ini and used from the next start.
#pragma once

#include <QDialog>

namespace Ui {
class LanguageDialog;
}
class TypeBar;

class LanguageDialog : public QDialog {
    Q_OBJECT

public:
    explicit LanguageDialog(QWidget* parent = nullptr);
    ~LanguageDialog() override;

    void loadSelection();
    void saveSelection();

    TypeBar* typeBar;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::LanguageDialog* ui;
    QString localeName;  // "/locale" as last read
};
