// Reading colours off the window's panorama view in the whole-window tests.
#pragma once

#include "panoplayer/GLSurfaceWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "tests/ui/mainwindow/main_window_access.h"

#include "tests/common/wait_for.h"

#include <QImage>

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

inline QImage grabView(MainWindow* window) {
    return MainWindowTestAccess::panoramaView(*window)->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

// The GL view's picture once it is no longer black (or the last one when the deadline passed).
inline QImage grabViewPicture(MainWindow* window) {
    QImage image;
    kvtest::waitForEvents([&] { return !isBlack(image = grabView(window)); });
    return image;
}

// The GL view's picture once it is no longer black and holds still over a few
// draws in a row, as a paused video's last frame does.
inline QImage grabSteadyViewPicture(MainWindow* window) {
    QImage image, last;
    int same = 0;
    kvtest::waitForEvents([&] {
        image = grabView(window);
        same = !isBlack(image) && image == last ? same + 1 : 0;
        last = image;
        return same >= 3;
    });
    return image;
}
