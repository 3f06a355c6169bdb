#!/usr/bin/env python3
"""The feeds of bench_download, served natively on Linux as a real server
would: keep-alive, many connections at once, TCP_NODELAY and each response in
one write, on several loopback addresses, after a delay that stands for the
internet.

  bench_download_server.py --sites N --size BYTES [--delay-ms D] [--hosts H]
                           [--host-prefix 127.0.1.] [--body-file FILE] --port-file PATH

Listens on 127.0.0.1 ... 127.0.0.<H> (or <prefix>1 ... <prefix><H>) on one free port, written to PATH once
every address accepts connections. GET /feed/<n>.xml answers a feed of about
BYTES with the ETag "bench-v1" (304 to a matching If-None-Match), gzip-coded
when the request accepts gzip and compression is on. With --body-file, every
answer is that file's bytes instead (bench_inline_pictures serves a picture so,
with compression off). Control requests, not
delayed and not counted:
  GET /stats       the bytes sent so far (headers included), as text
  GET /gzip/on|off compression on or off (on at start)
  GET /quit        ends the server
"""
import argparse
import gzip
import http.server
import os
import random
import socket
import sys
import threading

ETAG = '"bench-v1"'


def make_feed(size):
    """Items of words drawn from a small vocabulary: the feed compresses about
    as much as a real one (to a fifth or so), not to nothing."""
    rng = random.Random(1)
    letters = 'abcdefghijklmnopqrstuvwxyz'
    words = [''.join(rng.choice(letters) for _ in range(rng.randint(2, 10))) for _ in range(2000)]
    weights = [1.0 / (rank + 1) for rank in range(len(words))]  # as in prose, a few words are most of it
    pick = lambda count: ' '.join(rng.choices(words, weights, k=count))
    parts = ['<?xml version="1.0"?><rss version="2.0"><channel><title>Bench</title>']
    length = len(parts[0])
    n = 0
    while length + 40 < size:
        title = pick(6)
        text = pick(30)
        item = ('<item><title>%s</title><link>http://news.example/%d/%s.html</link>'
                '<description>%s</description></item>' % (title, n, rng.choice(words), text))
        parts.append(item)
        length += len(item)
        n += 1
    parts.append('</channel></rss>')
    return ''.join(parts).encode()


class Shared:
    def __init__(self, body, delay):
        self.body = body
        self.gzipped = gzip.compress(body, compresslevel=6)
        self.delay = delay
        self.gzip_on = True
        self.sent = 0
        self.lock = threading.Lock()
        self.quit = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'benchserver/1.0'
    sys_version = ''

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_GET(self):
        shared = self.server.shared
        path = self.path.split('?', 1)[0]
        if path == '/stats':
            return self.reply(200, [], str(shared.sent).encode(), count=False)
        if path in ('/gzip/on', '/gzip/off'):
            shared.gzip_on = path.endswith('on')
            return self.reply(200, [], b'ok', count=False)
        if path == '/quit':
            self.reply(200, [], b'bye', count=False)
            shared.quit.set()
            return
        if not path.startswith('/feed/'):
            return self.reply(404, [], b'not found')
        if shared.delay:
            shared.quit.wait(shared.delay)
        headers = [('ETag', ETAG), ('Content-Type', 'text/xml')]
        if ETAG in self.headers.get('If-None-Match', ''):
            return self.reply(304, headers, b'')
        body = shared.body
        if shared.gzip_on and 'gzip' in self.headers.get('Accept-Encoding', ''):
            body = shared.gzipped
            headers.append(('Content-Encoding', 'gzip'))
        self.reply(200, headers, body)

    def reply(self, status, headers, body, count=True):
        lines = ['HTTP/1.1 %d %s' % (status, self.responses.get(status, ('',))[0])]
        lines += ['%s: %s' % h for h in headers]
        if status != 304:
            lines.append('Content-Length: %d' % len(body))
        data = ('\r\n'.join(lines) + '\r\n\r\n').encode() + body
        self.wfile.write(data)
        if count:
            with self.server.shared.lock:
                self.server.shared.sent += len(data)

    def log_message(self, format, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--sites', type=int, required=True)
    parser.add_argument('--size', type=int, required=True)
    parser.add_argument('--delay-ms', type=int, default=0)
    parser.add_argument('--hosts', type=int, default=8)
    parser.add_argument('--host-prefix', default='127.0.0.')
    parser.add_argument('--body-file')
    parser.add_argument('--port-file', required=True)
    args = parser.parse_args()

    if args.body_file:
        with open(args.body_file, 'rb') as f:
            body = f.read()
    else:
        body = make_feed(args.size)
    shared = Shared(body, args.delay_ms / 1000.0)
    shared.gzip_on = not args.body_file
    servers = []
    port = 0
    for host in range(1, args.hosts + 1):
        server = Server(('%s%d' % (args.host_prefix, host), port), Handler)
        server.shared = shared
        port = server.server_address[1]
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    tmp = args.port_file + '.tmp'
    with open(tmp, 'w') as f:
        f.write('%d\n' % port)
    os.replace(tmp, args.port_file)
    shared.quit.wait()
    for server in servers:
        server.shutdown()
    return 0


if __name__ == '__main__':
    sys.exit(main())
