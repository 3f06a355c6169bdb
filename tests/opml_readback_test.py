#!/usr/bin/env python3
"""Reads the OPML files the program exported (left by opml_folders_test in
build/opml_readback) with Python's own XML parser, as another reader would,
and checks that every folder and site is there, in order."""
import glob
import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "."))


def lines_of(outlines, path):
    for outline in outlines:
        if outline.tag != "outline":
            continue
        title = outline.get("title") or outline.get("text") or ""
        address = outline.get("xmlUrl")
        if address:
            assert outline.get("type") == "rss", outline.attrib
            assert outline.get("text") == title, outline.attrib
            yield "S|%s|%s|%s" % (path, title, address)
        else:
            inner = title if not path else path + " / " + title
            yield "F|" + inner
            yield from lines_of(list(outline), inner)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "opml_readback"
    files = sorted(glob.glob(os.path.join(folder, "*.opml")))
    if not files:
        print("no exported file in", folder)
        return 1
    failed = 0
    for name in files:
        root = ET.parse(name).getroot()
        assert root.tag == "opml" and root.get("version") == "2.0", name
        body = root.find("body")
        found = list(lines_of(list(body), ""))
        with open(name[:-5] + ".expected", encoding="utf-8") as f:
            expected = f.read().splitlines()
        if found != expected:
            failed += 1
            print("FAIL", name)
            for a, b in zip(found, expected):
                if a != b:
                    print("  found   ", a)
                    print("  expected", b)
                    break
            print("  %d lines found, %d expected" % (len(found), len(expected)))
        else:
            print("ok", os.path.basename(name), len(found), "lines")
    print("%d passed, %d failed" % (len(files) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
