#!/usr/bin/env python3
"""Fills a catalogue that lupdate refreshed with the team's texts.

usage: fill_catalogue.py TEXTS.py zh_CN|zh_TCN CATALOGUE.ts
TEXTS.py defines T = {source: (simplified, traditional)}. Sources without a
text stay unfinished, so that the catalogue check names them.
"""
import runpy
import sys
import xml.etree.ElementTree as ET

texts = runpy.run_path(sys.argv[1])["T"]
column = 0 if sys.argv[2] == "zh_CN" else 1
tree = ET.parse(sys.argv[3])
for message in tree.getroot().iter("message"):
    source = message.find("source").text or ""
    translation = message.find("translation")
    if source in texts:
        translation.text = texts[source][column]
        translation.attrib.pop("type", None)
tree.write(sys.argv[3], encoding="utf-8", xml_declaration=True)
