#include "ui/mainwindow/UiFonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

void installUiFontSubstitutes() {
    const QStringList installed = QFontDatabase().families();
    const QStringList wanted = {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei")};
    // Narrowest metrics first: the forms were laid out for YaHei's widths.
    const QStringList candidates = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("DejaVu Sans")};
    for (const QString& family : candidates) {
        if (!installed.contains(family, Qt::CaseInsensitive)) continue;
        bool substituted = false;
        for (const QString& name : wanted) {
            if (installed.contains(name, Qt::CaseInsensitive)) continue;
            QFont::insertSubstitution(name, family);
            substituted = true;
        }
        // Menus and bars without a family of their own were laid out in it too.
        if (substituted) {
            QFont font = QApplication::font();
            font.setFamily(family);
            QApplication::setFont(font);
        }
        return;
    }
}
