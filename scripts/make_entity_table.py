#!/usr/bin/env python3
"""Writes feeds/HtmlEntityTable.inc: every named character reference of HTML5
(Python's own copy of the table), sorted by name for a binary search."""
import html.entities
import os

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, '..', 'feeds', 'HtmlEntityTable.inc')
rows = []
for name, text in sorted(html.entities.html5.items()):
    if not name.endswith(';'):
        continue
    units = text.encode('utf-16-le')
    codes = [int.from_bytes(units[i:i + 2], 'little') for i in range(0, len(units), 2)]
    rows.append('    {"%s", {%s}},' % (name[:-1], ', '.join('0x%04X' % c for c in codes)))
rows.sort(key=lambda r: r.split('"')[1].encode())
with open(out, 'w', newline='\n') as f:
    f.write('// Made by scripts/make_entity_table.py: the named character references of\n')
    f.write('// HTML5, by name in byte order; each is one to four UTF-16 units.\n')
    f.write('\n'.join(rows) + '\n')
print(len(rows), 'entities')
