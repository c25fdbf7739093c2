#include "platform/kv_window.h"

#include <QX11Info>

#include <xcb/xcb.h>

namespace kvplatform {

void setWindowBackground(QWindow* window, QRgb colour) {
    if (!window || !QX11Info::isPlatformX11()) return;
    xcb_connection_t* connection = QX11Info::connection();
    if (!connection) return;
    // A TrueColor pixel; the alpha bits count only for a 32-bit visual.
    const uint32_t pixel = 0xff000000u | (colour & 0xffffffu);
    xcb_change_window_attributes(connection, xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(connection);
}

}  // namespace kvplatform
