#!/usr/bin/python3
"""Reads the samples of tests/data/feed_fields.txt with Python's feedparser
(Debian's python3-feedparser) and tells, value by value, where it agrees with
what the reader gives (the values the table expects, which its test checks).

    scripts/feedparser_compare.py [--all]      (Debian's /usr/bin/python3)

Prints each value that differs (all values with --all) and a closing line
"N of M values match feedparser"."""
import html
import os
import re
import sys
import time

import feedparser
from feedparser.datetimes import _parse_date

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "feed_fields.txt")


def read_cases(path):
    cases, case, in_feed = [], None, False
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("=== "):
                case = {"name": line[4:], "url": "", "feed": "", "expected": {}, "dates": []}
                cases.append(case)
                in_feed = False
                continue
            if case is None or not line or line.startswith("#"):
                continue
            if in_feed and (line.startswith("<") or line.startswith(" ")):
                case["feed"] += line + "\n"
                continue
            in_feed = False
            if case["name"] == "dates" and " => " in line:
                text, kept = line.split(" => ", 1)
                case["dates"].append((text, kept))
            elif line == "feed:":
                in_feed = True
            elif line.startswith("url: "):
                case["url"] = line[5:]
            elif ": " in line:
                key, value = line.split(": ", 1)
                case["expected"][key] = value
    return cases


def kept_form(parsed, date_only):
    if parsed is None:
        return "(none)"
    return time.strftime("%Y-%m-%d" if date_only else "%Y-%m-%dT%H:%M:%SZ", parsed)


def html_form(text):
    # The two write the same markup in different spellings; feedparser empties
    # an address it refuses where the reader leaves the attribute out.
    text = re.sub(r"\s*/>", ">", text or "")
    text = re.sub(r' (href|src)=""', "", text)
    text = re.sub(r"\s+", " ", text).strip()
    return text


def as_html(value, detail):
    # A plain-text value means the same as its escaped form in a page.
    if value is not None and detail and detail.get("type") == "text/plain":
        return html.escape(value, quote=False)
    return value


def as_text(value, detail):
    # An HTML title reads as its text.
    if value is not None and detail and detail.get("type") in ("text/html", "application/xhtml+xml"):
        return html.unescape(re.sub(r"<[^>]*>", "", value)).strip()
    return value


def feedparser_values(case):
    d = feedparser.parse(case["feed"].encode("utf-8"), response_headers={"content-location": case["url"]})
    e = d.entries[0] if d.entries else {}
    if e.get("content"):
        page = as_html(e["content"][0]["value"], e["content"][0])
    else:
        page = as_html(e.get("summary"), e.get("summary_detail"))
    values = {
        "title": as_text(e.get("title"), e.get("title_detail")),
        "link": e.get("link"),
        "page": page,
        "author": e.get("author"),
        "site-title": as_text(d.feed.get("title"), d.feed.get("title_detail")),
        "site-link": d.feed.get("link"),
    }
    date = e.get("published_parsed") or e.get("updated_parsed") or e.get("created_parsed")
    values["date"] = date
    return values


def main():
    show_all = "--all" in sys.argv
    matched = total = 0
    for case in read_cases(TABLE):
        compared = []
        for text, kept in case["dates"]:
            theirs = kept_form(_parse_date(text), len(kept) == 10)
            compared.append(("date " + repr(text), kept, theirs))
        if case["feed"]:
            values = feedparser_values(case)
            for key, ours in case["expected"].items():
                theirs = values.get(key)
                if key == "date":
                    theirs = kept_form(theirs, len(ours) == 10)
                elif theirs is None or theirs == "":
                    theirs = "(none)"
                if key == "page":
                    ours, theirs = html_form(ours), html_form(theirs)
                compared.append((key, ours, theirs))
        for key, ours, theirs in compared:
            total += 1
            same = ours == theirs
            matched += same
            if show_all or not same:
                print("%s %s | %s\n    ours:       %s\n    feedparser: %s" %
                      ("same" if same else "DIFF", case["name"], key, ours, theirs))
    print("%d of %d values match feedparser %s" % (matched, total, feedparser.__version__))


if __name__ == "__main__":
    main()
