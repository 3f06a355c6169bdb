#!/usr/bin/env python3
"""Makes the generated sample files: the long feed and subscription files.

  samplegen.py long-feed OUT [--items N]
      an RSS 2.0 feed of N items (default 3000), the same bytes on every run
  samplegen.py subscriptions OUT --base URL [--web] FEED...
      an OPML subscription list of the given feed files as served under URL.
      Without --web it is written as the program writes "myChannels.opml"
      (lower-case attributes, "filename" made from the title as the program
      makes it); with --web as subscription files found on the web are
      (text, title, xmlUrl, htmlUrl, no file names).
  samplegen.py filename TITLE
      prints the cache file name the program makes of TITLE
"""
import argparse
import html
import re
import urllib.parse
import random
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

DROPPED = set('\r\n :|\'*\\/?".')


def file_name_from_title(title):
    """The program's cache file name: at most 14 kept characters and ".xml"."""
    out = []
    i = 0
    units = title.encode('utf-16-le')
    # The program counts UTF-16 code units; walk those, not code points.
    chars = [units[k:k + 2].decode('utf-16-le', 'surrogatepass') for k in range(0, len(units), 2)]
    while i < len(chars) and len(out) < 14:
        c = chars[i]
        if c == '<' or c == '&':
            end = '>' if c == '<' else ';'
            try:
                i = chars.index(end, i + 1) + 1
            except ValueError:
                break
            continue
        if c not in DROPPED:
            out.append(c)
        i += 1
    return ''.join(out).encode('utf-16-le', 'surrogatepass').decode('utf-16-le', 'surrogatepass') + '.xml'


def channel_of(path):
    """(title, link, description) of a feed file's channel, RSS, RDF or Atom."""
    root = ET.parse(path).getroot()
    for atom in ('{http://www.w3.org/2005/Atom}', '{http://purl.org/atom/ns#}'):
        if root.tag == atom + 'feed':
            return atom_channel_of(root, atom)
    rss1 = '{http://purl.org/rss/1.0/}'
    channel = root.find('channel')
    if channel is None:
        channel = root.find(rss1 + 'channel')
    if channel is None:
        raise SystemExit('%s: no channel element' % path)

    def text(name):
        node = channel.find(name)
        if node is None:
            node = channel.find(rss1 + name)
        return (node.text or '').strip() if node is not None else ''

    return text('title'), text('link'), text('description')


def atom_channel_of(feed, atom):
    """An Atom feed's title (its text, html titles without markup), web page and subtitle."""
    def text(node):
        if node is None:
            return ''
        if node.get('type') in ('html', 'text/html'):
            plain = re.sub(r'<[^>]*>', '', node.text or '')
            return ' '.join(html.unescape(plain).split())
        return ' '.join(''.join(node.itertext()).split())

    link = ''
    for candidate in feed.findall(atom + 'link'):
        if candidate.get('rel', 'alternate') == 'alternate':
            base = feed.get('{http://www.w3.org/XML/1998/namespace}base', '')
            link = urllib.parse.urljoin(base, candidate.get('href', ''))
            break
    subtitle = feed.find(atom + 'subtitle')
    if subtitle is None:
        subtitle = feed.find(atom + 'tagline')
    return text(feed.find(atom + 'title')), link, text(subtitle)


def write_subscriptions(out, base, feeds, web):
    base = base.rstrip('/')
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<opml version="1.1">' if web else '<opml>']
    if web:
        lines += ['  <head>', '    <title>Rillcaster demo subscriptions</title>', '  </head>']
    lines.append('  <body>')
    for path in feeds:
        title, link, description = channel_of(path)
        url = '%s/feeds/%s' % (base, path.replace('\\', '/').rsplit('/', 1)[-1])
        if web:
            attrs = [('text', title), ('title', title), ('type', 'rss'), ('xmlUrl', url), ('htmlUrl', link)]
        else:
            attrs = [('htmlurl', link), ('description', description), ('date_downloaded', ''),
                     ('title', title), ('filename', file_name_from_title(title)), ('xmlurl', url),
                     ('etag', '')]
        lines.append('    <outline %s/>' % ' '.join('%s=%s' % (k, quoteattr(v)) for k, v in attrs))
    lines += ['  </body>', '</opml>', '']
    with open(out, 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n'.join(lines))


WORDS = {
    'subject': ['The harbour board', 'The parish council', 'Quayside traders', 'The lifeboat crew',
                'The allotment society', 'Kessel valley farmers', 'The choir', 'The tram museum',
                'Mill Lane residents', 'The swimming club', 'The school governors', 'The bell ringers'],
    'verb': ['announce', 'postpone', 'approve', 'celebrate', 'review', 'open', 'repair', 'plan',
             'welcome', 'report on'],
    'object': ['the new timetable', 'the winter fair', 'a footbridge', 'the spring clean-up',
               'the east pier lights', 'a charity run', 'the market hall roof', 'evening classes',
               'a concert in the square', 'the cycle path', 'the water survey', 'longer opening hours'],
    'who': ['Ada Penrose', 'Bram Oakley', 'Cleo Vance', 'Dafydd Rowe', 'Esme Thorne', 'Finn Ashgrove',
            'Greta Moss', 'Hal Whitcombe', 'Ines Farley', 'Jonah Brisk'],
}


def write_long_feed(out, count):
    rnd = random.Random(20261221)
    items = []
    for n in range(count, 0, -1):
        subject, verb, obj, who = (rnd.choice(WORDS[k]) for k in ('subject', 'verb', 'object', 'who'))
        title = '%s %s %s' % (subject, verb, obj)
        day = 1 + n % 28
        desc = ('<p>Notice %d. <b>%s</b> %s %s, said %s.</p><p>Reference %05d; see the '
                '<a href="http://ledger.harbourton.example/notices/%d">notice board</a>.</p>'
                % (n, subject, verb, obj, who, n, n))
        items.append('    <item>\n'
                     '      <title>%s</title>\n'
                     '      <link>http://ledger.harbourton.example/notices/%d</link>\n'
                     '      <description>%s</description>\n'
                     '      <guid isPermaLink="false">ledger-%d</guid>\n'
                     '      <pubDate>%s, %02d Nov 2026 %02d:%02d:00 GMT</pubDate>\n'
                     '    </item>\n'
                     % (escape(title), n, escape(desc), n,
                        ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'][day % 7], day, n % 24, n % 60))
    with open(out, 'w', encoding='utf-8', newline='\n') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0">\n  <channel>\n'
                '    <title>The Long Ledger</title>\n'
                '    <link>http://ledger.harbourton.example/</link>\n'
                '    <description>Every public notice posted in Harbourton, oldest last.</description>\n')
        f.writelines(items)
        f.write('  </channel>\n</rss>\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest='command', required=True)
    p = sub.add_parser('long-feed')
    p.add_argument('out')
    p.add_argument('--items', type=int, default=3000)
    p = sub.add_parser('subscriptions')
    p.add_argument('out')
    p.add_argument('--base', required=True)
    p.add_argument('--web', action='store_true')
    p.add_argument('feeds', nargs='+')
    p = sub.add_parser('filename')
    p.add_argument('title')
    args = parser.parse_args()
    if args.command == 'long-feed':
        write_long_feed(args.out, args.items)
    elif args.command == 'subscriptions':
        write_subscriptions(args.out, args.base, args.feeds, args.web)
    else:
        sys.stdout.write(file_name_from_title(args.title) + '\n')


if __name__ == '__main__':
    main()
