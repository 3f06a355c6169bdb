#!/usr/bin/env python3
"""Writes the repair and encoding samples of this folder (run it here)."""

def rss(title, items, decl='<?xml version="1.0" encoding="UTF-8"?>\n'):
    body = ''.join('<item><title>%s</title><link>http://repair.example/%d</link></item>\n' % (t, i)
                   for i, t in enumerate(items))
    return decl + ('<rss version="2.0"><channel><title>%s</title><link>http://repair.example/</link>\n%s'
                   '</channel></rss>\n') % (title, body)


def enc(name, codec, title, items):
    return rss(title, items, decl='<?xml version="1.0" encoding="%s"?>\n' % name).encode(codec)


S = {}
S['entities.xml'] = rss('Entit&eacute;s &amp; more', ['Caf&eacute;&nbsp;noir', 'It&rsquo;s &copy; 2026',
                                                       '&hellip;&NotEqualTilde;&#x1F4F0;']).encode()
S['bare-amp.xml'] = rss('Fish & Chips', ['AT&T rates', 'a &b c; &#0; & end']).encode()
S['control-chars.xml'] = rss('Bell\x07 and tab\x0b', ['one\x01two', 'three\x1ffour']).encode()
S['utf8-is-1252.xml'] = rss('Caf\xe9 cr\xe8me', ['\u201cQuoted\u201d \u2013 dash', 'Gr\xfc\xdfe']).encode('cp1252')
S['junk-before.xml'] = ('<br />\n<b>Warning</b>:  session_start(): headers already sent in '
                        '<b>/var/www/feed.php</b><br />\n' + rss('After the warning', ['First', 'Second'])).encode()
S['junk-after.xml'] = (rss('Comments after the root', ['Kept']) +
                       ''.join('<!-- cache line %04d: served from the page cache by a plugin -->\n' % i
                               for i in range(40)) + 'trailing text & <junk>\n').encode()
S['unclosed.xml'] = ('<?xml version="1.0"?>\n<rss version="2.0"><channel><title>Unclosed</title>'
                     '<link>http://repair.example/</link>\n'
                     '<item><title>Never closed description</title><description>no end</item>\n'
                     '<item><title>Stray end tags</title></b></p><description>x</description></item>\n'
                     '<item><title>Last</title>\n</channel></rss>\n').encode()
S['undeclared-prefix.xml'] = ('<?xml version="1.0"?>\n<rss version="2.0"><channel><title>Undeclared prefix</title>'
                              '<link>http://repair.example/</link>\n<item><title>With creator</title>'
                              '<dc:creator>Ann</dc:creator><media:thumbnail url="http://repair.example/t.png"/>'
                              '</item>\n</channel></rss>\n').encode()
S['attributes.xml'] = ('<?xml version="1.0"?>\n<rss version=2.0 version="2.0"><channel><title>Loose attributes</title>'
                       '<link>http://repair.example/</link>\n<item><title>Unquoted</title>'
                       '<guid isPermaLink=false>x1</guid><enclosure url="a.mp3" length=10 checked></item>\n'
                       '</channel></rss>\n').encode()
S['not-closed-nested.xml'] = ('<rss version="2.0"><channel><title>Mismatched</title><link>http://repair.example/</link>\n'
                              '<item><title>Ends with channel</title>\n<item><title>Inside the first</title>'
                              '</channel></rss>').encode()
S['rss091-doctype.xml'] = ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN"'
                           ' "http://my.netscape.com/publish/formats/rss-0.91.dtd">\n<rss version="0.91"><channel>'
                           '<title>Netscape&#39;s DTD</title><link>http://repair.example/</link><language>en</language>\n'
                           '<item><title>Entities from the DTD: &eacute;&agrave;&uuml; &pound;5</title>'
                           '<link>http://repair.example/1</link></item>\n</channel></rss>\n').encode('latin-1')
S['shift_jis.xml'] = enc('Shift_JIS', 'shift_jis', '日本語のニュース', ['東京の天気', 'ｶﾀｶﾅ'])
S['euc-jp.xml'] = enc('EUC-JP', 'euc_jp', '日本語のニュース', ['大阪の天気'])
S['euc-kr.xml'] = enc('EUC-KR', 'euc_kr', '한국어 뉴스', ['서울 날씨'])
S['big5.xml'] = enc('Big5', 'big5', '繁體中文新聞', ['臺北天氣'])
S['gb2312.xml'] = enc('GB2312', 'gb2312', '简体中文新闻', ['北京天气'])
S['gbk.xml'] = enc('GBK', 'gbk', '简体中文新闻', ['镕基天气'])
S['gb18030.xml'] = enc('GB18030', 'gb18030', '中文新闻', ['上海天气'])
S['koi8-r.xml'] = enc('KOI8-R', 'koi8_r', 'Новости', ['Погода в Москве'])
S['windows-1251.xml'] = enc('windows-1251', 'cp1251', 'Новости', ['Погода'])
S['iso-8859-7.xml'] = enc('ISO-8859-7', 'iso8859_7', 'Ειδήσεις', ['Καιρός'])
S['utf-32le.xml'] = '\ufeff'.encode('utf-32-le') + rss(
    'UTF-32 news', ['Ωμέγα \U0001F4F0'], decl='<?xml version="1.0" encoding="UTF-32"?>\n').encode('utf-32-le')
S['utf-16be-nobom.xml'] = rss('UTF-16 news', ['Ωμέγα'], decl='<?xml version="1.0" encoding="UTF-16"?>\n').encode('utf-16-be')
S['http-charset-1251.xml'] = rss('Новости по заголовку', ['Погода'], decl='').encode('cp1251')
S['unknown-name.xml'] = rss('Unknown name', ['Café'], decl='<?xml version="1.0" encoding="x-no-such-charset"?>\n').encode()
S['latin1-is-utf8.xml'] = rss('Declared Latin-1', ['Café crème'], decl='<?xml version="1.0" encoding="ISO-8859-1"?>\n').encode()
S['html-page.xml'] = b'<!DOCTYPE html>\n<html><head><title>A page</title></head><body><p>Not a feed &nbsp; at all</body></html>\n'
S['cut.xml'] = rss('Cut short', ['One', 'Two']).encode()[:-40]
S['entity-bomb.xml'] = ('<?xml version="1.0"?>\n<!DOCTYPE rss [<!ENTITY a "aaaaaaaaaa">'
                        '<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>\n'
                        '<rss version="2.0"><channel><title>Bomb &c; &nbsp;</title><link>http://repair.example/</link>'
                        '<item><title>&c;</title></item></channel></rss>\n').encode()
for name, data in S.items():
    with open(name, 'wb') as f:
        f.write(data)
