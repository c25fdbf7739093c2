#!/usr/bin/env python3
"""The Chinese catalogues cover every text of the program.

usage: check_catalogues.py LUPDATE SOURCE_ROOT WORK_DIR
Runs lupdate over the sources into copies of both catalogues and fails when a
text is missing or unfinished, or when a translation drops a "%n" marker.
"""
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

lupdate, root, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
failures = []
for name in ("kaplay_zh.ts", "kaplay_fan_zh.ts"):
    copy = os.path.join(work, name)
    shutil.copy(os.path.join(root, "resources", "translations", name), copy)
    subprocess.run([lupdate, "-no-obsolete", "-locations", "none",
                    os.path.join(root, "app"), os.path.join(root, "ui"), "-ts", copy],
                   check=True, stdout=subprocess.DEVNULL)
    count = 0
    for context in ET.parse(copy).getroot().iter("context"):
        where = context.find("name").text
        for message in context.iter("message"):
            count += 1
            source = message.find("source").text or ""
            translation = message.find("translation")
            text = translation.text or ""
            if translation.get("type") in ("unfinished", "vanished", "obsolete") or (source and not text):
                failures.append(f"{name}: {where}: no finished text for {source!r}")
            if sorted(re.findall(r"%\d", source)) != sorted(re.findall(r"%\d", text)):
                failures.append(f"{name}: {where}: markers differ in {source!r} -> {text!r}")
    print(f"{name}: {count} texts")
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
