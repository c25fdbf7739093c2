// Short notices of the main window's panels: a pop-up message box without
// buttons that ends at the first click outside it or at Escape.
#pragma once

#include <QString>

class QWidget;

void showNotice(QWidget* parent, const QString& text, int width = 400, int height = 200);
