#!/usr/bin/python3
"""Serves one MP4 file (H.264, optional AAC) over RTSP on 127.0.0.1 for the
player tests: rtsp_server.py FILE PORT MOUNT [SECONDS]. Prints "READY" once
listening and exits by itself after SECONDS (default 60)."""
import sys

import gi
gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def main():
    path, port, mount = sys.argv[1], sys.argv[2], sys.argv[3]
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    with_audio = len(sys.argv) <= 5 or sys.argv[5] != "noaudio"
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(port)
    factory = GstRtspServer.RTSPMediaFactory()
    launch = ("( filesrc location=\"%s\" ! qtdemux name=d "
              "d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 " % path)
    if with_audio:
        launch += "d.audio_0 ! queue ! aacparse ! rtpmp4gpay name=pay1 pt=97 "
    launch += ")"
    factory.set_launch(launch)
    factory.set_shared(False)
    server.get_mount_points().add_factory("/" + mount, factory)
    if server.attach(None) == 0:
        print("FAILED", flush=True)
        return 1
    loop = GLib.MainLoop()
    GLib.timeout_add_seconds(seconds, loop.quit)
    print("READY", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
