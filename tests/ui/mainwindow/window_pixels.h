// Reading colours off the window's panorama view in the whole-window tests.
#pragma once

#include "panoplayer/GLSurfaceWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "tests/ui/mainwindow/main_window_access.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <ostream>

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Mean colour of a small square around a point.
inline Rgb meanAround(const QImage& image, int cx, int cy, int half = 3) {
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    return {int(r / n), int(g / n), int(b / n)};
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline bool isBlack(const QImage& image) {
    if (image.isNull()) return true;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (qGray(image.pixel(x, y)) > 16) return false;
    return true;
}

// The GL view's picture once it is no longer black (or the last one after `ms`).
inline QImage grabViewPicture(MainWindow* window, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    QImage image;
    while (t.elapsed() < ms) {
        QTest::qWait(50);
        image = MainWindowTestAccess::panoramaView(*window)->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        if (!isBlack(image)) break;
    }
    return image;
}
