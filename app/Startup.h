// The player program's start-up: crash handling, the resource bundle, the
// per-user folder with its log, dump and settings files, the language, the
// "Open with" entry, the main window and the event loop.
#pragma once

#include <QSize>
#include <QString>

// The whole program; returns the event loop's result, or -1 when the per-user
// folder or its settings file cannot be made.
int kavoPlayMain(int argc, char** argv);

// The process's default GL surface: 16 samples, 24-bit depth.
void applyDefaultSurfaceFormat();

// Installs the program's texts for a "/locale" value (zh_CN, zh_TCN; others stay English).
void installTranslations(const QString& locale);
// Keeps the resource bundle that suits the primary screen.
void selectResolutionResources();

// Starts the helper that adds "Open with KavoPlay" unless the entry exists.
void registerOpenWithEntry();

class QWidget;

// Handles events until the window manager has placed the shown window (it is
// exposed), at most a few seconds: notices raised while the command-line
// medium opens are centred on the window where the user sees it.
void waitUntilPlaced(QWidget* window);

// The main window's start-up size for an available screen height:
// height h * 3 / 4, width (h * 3 / 4) / 2 * 3, in integer arithmetic.
QSize startupWindowSize(int availableHeight);
