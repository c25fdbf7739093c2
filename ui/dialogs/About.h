// About box: logo, name and version, the maker's web address and a rights notice.
#pragma once

#include <QDialog>

namespace Ui {
class about;
}

class About : public QDialog {
    Q_OBJECT

public:
    explicit About(QWidget* parent = nullptr);
    ~About() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void OnOpenLink();

private:
    Ui::about* ui;
    QString webSite;  // full address from the settings; empty when none is configured
};
