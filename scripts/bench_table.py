#!/usr/bin/env python3
"""Collects what the benchmarks printed into one table.

  bench_table.py [--markdown OUT] LOG...

Each LOG is the output of one benchmark program (its file name, without
extension, names the benchmark). Lines "FIGURE|name|value|unit|limit|ratio|goal"
(bench/BenchReport.h) become rows. Benchmarks that print their figures in a
form of their own are read as well as can be, from lines such as

  name: 12.3 ms (limit 15 ms, ratio 0.82, goal <= 1.5x)
  name = 12.3 ms  limit 15  ratio 0.82

and whatever could not be read is shown as raw output under the benchmark's
heading, so nothing a benchmark printed is lost.
"""
import argparse
import os
import re
import sys

NUMBER = r'[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?'
LOOSE = re.compile(r'^\s*(?P<name>[^:=|]{2,80}?)\s*[:=]\s*(?P<value>' + NUMBER + r')\s*(?P<unit>[A-Za-z/%µ]+(?:/s)?)?'
                   r'(?P<rest>.*)$')
LIMIT = re.compile(r'\b(?:limit|bare|baseline|against)\b[^0-9+-]*(?P<v>' + NUMBER + r')', re.I)
RATIO = re.compile(r'\bratio\b\s*[:=]?\s*(?P<v>' + NUMBER + r')', re.I)
# Rows of a table a benchmark prints itself, under a heading "figure value limit ratio goal":
#   name   321.5 ms   [limit-value unit   ratio   <= 2.0   [met|MISSED]]
TABLE_HEADING = re.compile(r'^\s*figure\s+value\s+limit\s+ratio\s+goal\s*$', re.I)
TABLE_ROW = re.compile(r'^(?P<name>\S.*?)\s+(?P<value>' + NUMBER + r')\s*(?P<unit>[^\s\d.]\S*)?'
                       r'(?:\s+(?P<limit>' + NUMBER + r')\s*(?:[^\s\d.]\S*)?\s+(?P<ratio>' + NUMBER + r')'
                       r'\s+(?P<goal>(?:<=|>=|<|>)\s*' + NUMBER + r'x?)(?:\s+(?:met|MISSED))?)?\s*$')
GOAL = re.compile(r'\bgoal\b\s*[:=]?\s*(?P<v>[^,;)]+)', re.I)


def parse_figure_line(line):
    parts = line.rstrip('\r\n').split('|')
    if len(parts) != 7 or parts[0] != 'FIGURE':
        return None
    _, name, value, unit, limit, ratio, goal = (p.strip() for p in parts)
    return {'figure': name, 'value': value, 'unit': unit, 'limit': limit, 'ratio': ratio, 'goal': goal}


def parse_loose_line(line):
    """A figure printed in a benchmark's own words; None unless it names a limit or ratio."""
    m = LOOSE.match(line)
    if not m:
        return None
    rest = m.group('rest') or ''
    name, value = m.group('name').strip(), m.group('value')
    limit, ratio, goal = LIMIT.search(rest), RATIO.search(rest), GOAL.search(rest)
    row = {'figure': name, 'value': value, 'unit': m.group('unit') or '',
           'limit': limit.group('v') if limit else '', 'ratio': ratio.group('v') if ratio else '',
           'goal': goal.group('v').strip() if goal else ''}
    if limit or ratio:
        return row
    # "name: 497.0 ms ... goal < 1000 ms": the goal is the limit.
    bound = re.search(r'\bgoals?\b[^<>]*?(<=|<)\s*(' + NUMBER + r')\s*' + re.escape(row['unit']) + r'\b', rest)
    if bound and row['unit']:
        row.update(limit=bound.group(2), ratio='%.3f' % (float(value) / float(bound.group(2))), goal='<= 1')
        return row
    # "ratio a / b: 1.74 (goals: ..., ratio <= 1.5)": the value is the ratio.
    bound = re.search(r'\bratio\s*(<=|>=)\s*(' + NUMBER + r')', rest)
    if name.lower().startswith('ratio') and bound:
        row.update(ratio=value, goal='%s %s' % (bound.group(1), bound.group(2)))
        return row
    return None


def parse_table_row(line):
    m = TABLE_ROW.match(line)
    if not m:
        return None
    return {'figure': m.group('name').strip(), 'value': m.group('value'), 'unit': m.group('unit') or '',
            'limit': m.group('limit') or '', 'ratio': m.group('ratio') or '', 'goal': m.group('goal') or ''}


def verdict(row):
    """Whether the figure meets its goal, when that can be told from the row."""
    # A goal on the ratio, as benchmarks print it in their own words: "<= 1.5x", "at most 2".
    m = re.match(r'^(<=|>=|at most|at least|under|below|over)\s*(' + NUMBER + r')\s*(x|times)?$', row['goal'], re.I)
    if m and row['ratio']:
        try:
            ratio, bound = float(row['ratio']), float(m.group(2))
        except ValueError:
            return ''
        if m.group(1).lower() in ('<=', 'at most', 'under', 'below'):
            return 'met' if ratio <= bound else 'MISSED'
        return 'met' if ratio >= bound else 'MISSED'
    try:
        value, limit = float(row['value']), float(row['limit'])
    except ValueError:
        return ''
    if row['goal'] == '<=':
        return 'met' if value <= limit else 'MISSED'
    if row['goal'] == '>=':
        return 'met' if value >= limit else 'MISSED'
    return ''


def collect(paths):
    sections = []
    for path in paths:
        bench = os.path.splitext(os.path.basename(path))[0]
        with open(path, encoding='utf-8', errors='replace') as f:
            lines = f.read().splitlines()
        rows, raw = [], []
        strict = any(parse_figure_line(l) for l in lines)
        in_table = False
        for line in lines:
            if strict:
                row = parse_figure_line(line)
            elif TABLE_HEADING.match(line):
                in_table = True
                continue
            elif in_table:
                row = parse_table_row(line)
                in_table = row is not None
            else:
                row = None
            if not strict and row is None:
                row = parse_loose_line(line)
            if row:
                row['bench'] = bench
                row['met'] = verdict(row)
                rows.append(row)
            elif line.strip() and not line.startswith('FIGURE|'):
                raw.append(line)
        sections.append((bench, rows, raw))
    return sections


COLUMNS = [('bench', 'benchmark'), ('figure', 'figure'), ('value', 'value'), ('unit', 'unit'),
           ('limit', 'limit'), ('ratio', 'ratio'), ('goal', 'goal'), ('met', '')]


def text_table(rows):
    widths = [max(len(title), *(len(r[key]) for r in rows)) for key, title in COLUMNS]
    out = ['  '.join(title.ljust(w) for (_, title), w in zip(COLUMNS, widths)).rstrip()]
    out.append('  '.join('-' * w for w in widths))
    for r in rows:
        out.append('  '.join(r[key].ljust(w) for (key, _), w in zip(COLUMNS, widths)).rstrip())
    return '\n'.join(out)


def markdown_table(rows):
    out = ['| ' + ' | '.join(title or 'met' for _, title in COLUMNS) + ' |',
           '|' + '|'.join('---' for _ in COLUMNS) + '|']
    for r in rows:
        out.append('| ' + ' | '.join(r[key].replace('|', '\\|') for key, _ in COLUMNS) + ' |')
    return '\n'.join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--markdown')
    parser.add_argument('logs', nargs='*')
    args = parser.parse_args()
    sections = collect(args.logs)
    rows = [r for _, rs, _ in sections for r in rs]
    report = [text_table(rows) if rows else '(no figures)']
    md = [markdown_table(rows) if rows else '(no figures)']
    for bench, rs, raw in sections:
        if raw:
            heading = 'other output' if rs else 'output as printed'
            report += ['', '== %s: %s ==' % (bench, heading)] + raw
            md += ['', '<details><summary>%s: %s</summary>' % (bench, heading), '', '```'] + raw + \
                  ['```', '', '</details>']
    sys.stdout.write('\n'.join(report) + '\n')
    if args.markdown:
        with open(args.markdown, 'w', encoding='utf-8') as f:
            f.write('\n'.join(md) + '\n')


if __name__ == '__main__':
    main()
