#!/usr/bin/python3
"""Compares the expected values of samples/repair/expected.tsv, which
tests/feed_repair_test.cpp checks against the reader (channel title and
headline titles), with what Python's
feedparser (Debian's python3-feedparser) reads from the same samples.
Prints each value that differs and the count of those that match."""
import os
import sys

import feedparser

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'samples', 'repair')
matched = total = 0
with open(os.path.join(here, 'expected.tsv'), encoding='utf-8') as table:
    for line in table:
        if line.startswith('#') or not line.strip():
            continue
        name, charset, read, repaired, title, items = line.rstrip('\n').split('\t')
        headers = {'content-type': 'application/xml' + ('; charset=' + charset if charset != '-' else '')}
        with open(os.path.join(here, name), 'rb') as f:
            parsed = feedparser.parse(f.read(), response_headers=headers)
        ours = [read, title] + (items.split(' | ') if items else [])
        theirs = ['yes' if parsed.feed.get('title') is not None or parsed.entries else 'no',
                  parsed.feed.get('title', '')] + [e.get('title', '') for e in parsed.entries]
        for i in range(max(len(ours), len(theirs))):
            a = ours[i] if i < len(ours) else '(none)'
            b = theirs[i] if i < len(theirs) else '(none)'
            total += 1
            if a == b or (read == 'no' and i > 0):
                matched += 1
            else:
                print('%s value %d: ours %r, feedparser %r' % (name, i, a, b))
print('%d of %d values match feedparser %s' % (matched, total, feedparser.__version__))
sys.exit(0)
