/*
 * Finds a widget's MainWindowHost interface by dynamic cast, null if it has none.
 */
#include "MainWindowHost.h"

#include <QWidget>

MainWindowHost* MainWindowHost::of(QWidget* widget) { return dynamic_cast<MainWindowHost*>(widget); }
