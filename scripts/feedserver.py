#!/usr/bin/env python3
"""A small HTTP server for feeds: serves one folder on 127.0.0.1.

Every file goes out with a strong ETag (a quoted hash of its bytes); a GET
whose If-None-Match names the current ETag gets 304 without a body. Files are
read afresh on every request, so a file changed on disk gets a new ETag.
A folder with an index.html is a web site: "/site/" serves that page, and
"/site" is moved there (301), as web servers do, so that the page's relative
links resolve inside the folder.

  feedserver.py FOLDER [--port N] [--port-file PATH] [--log PATH]

--port 0 (the default) takes a free port. The port is printed on the first
line of standard output ("listening on http://127.0.0.1:PORT/") and, with
--port-file, written to that file once the server accepts connections.
--log appends one JSON object per request: the request line, the headers
User-Agent, Referer and If-None-Match (null when absent), the status and the
Content-Length sent.
"""
import argparse
import hashlib
import http.server
import json
import mimetypes
import os
import posixpath
import sys
import threading
import urllib.parse

CONTENT_TYPES = {'.xml': 'text/xml', '.rdf': 'application/rdf+xml', '.opml': 'text/xml',
                 '.html': 'text/html', '.txt': 'text/plain'}


def etag_of(data):
    return '"%s"' % hashlib.sha256(data).hexdigest()[:32]


def etag_matches(header, etag):
    """If-None-Match uses the weak comparison: W/ is ignored, "*" matches any."""
    for candidate in header.split(','):
        candidate = candidate.strip()
        if candidate == '*':
            return True
        if candidate.startswith('W/'):
            candidate = candidate[2:]
        if candidate == etag:
            return True
    return False


class FeedHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'feedserver/1.0'
    sys_version = ''

    def do_GET(self):
        self.serve(send_body=True)

    def do_HEAD(self):
        self.serve(send_body=False)

    def serve(self, send_body):
        path = self.local_path()
        if path is not None and os.path.isfile(os.path.join(path, 'index.html')):
            target = urllib.parse.urlsplit(self.path)
            if not target.path.endswith('/'):
                location = target.path + '/' + ('?' + target.query if target.query else '')
                self.answer(301, b'', {'Location': location}, send_body)
                return
            path = os.path.join(path, 'index.html')
        if path is None or not os.path.isfile(path):
            self.answer(404, b'Not found\n', {'Content-Type': 'text/plain'}, send_body)
            return
        with open(path, 'rb') as f:
            data = f.read()
        etag = etag_of(data)
        headers = {'ETag': etag,
                   'Content-Type': CONTENT_TYPES.get(os.path.splitext(path)[1].lower(),
                                                     mimetypes.guess_type(path)[0] or 'application/octet-stream'),
                   'Cache-Control': 'no-cache'}
        if etag_matches(self.headers.get('If-None-Match', ''), etag):
            self.answer(304, b'', headers, send_body=False)
        else:
            self.answer(200, data, headers, send_body)

    def local_path(self):
        """The file under the served folder, or None for anything outside it."""
        target = urllib.parse.urlsplit(self.path).path
        parts = [p for p in posixpath.normpath(urllib.parse.unquote(target)).split('/') if p]
        if any(p in ('.', '..') or '\\' in p or ':' in p for p in parts):
            return None
        return os.path.join(self.server.root, *parts)

    def answer(self, status, body, headers, send_body):
        length = 0 if status == 304 else len(body)
        # Logged before the response goes out: a client that has its answer
        # finds the request in the log.
        self.server.log_request_record({
            'request': self.requestline,
            'user_agent': self.headers.get('User-Agent'),
            'referer': self.headers.get('Referer'),
            'if_none_match': self.headers.get('If-None-Match'),
            'status': status,
            'content_length': length,
        })
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if status != 304:
            self.send_header('Content-Length', str(length))
        self.end_headers()
        if send_body and status != 304:
            self.wfile.write(body)

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write('%s\n' % (format % args))


class FeedServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, root, port, log_path, verbose):
        self.root = os.path.abspath(root)
        self.log_path = log_path
        self.verbose = verbose
        self.log_lock = threading.Lock()
        super().__init__(('127.0.0.1', port), FeedHandler)

    def log_request_record(self, record):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, 'a', encoding='utf-8') as f:
            f.write(json.dumps(record, ensure_ascii=False) + '\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('folder')
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--port-file')
    parser.add_argument('--log')
    parser.add_argument('--verbose', action='store_true')
    args = parser.parse_args()
    if not os.path.isdir(args.folder):
        parser.error('not a folder: %s' % args.folder)
    try:
        server = FeedServer(args.folder, args.port, args.log, args.verbose)
    except OSError as e:
        sys.stderr.write('feedserver: cannot listen on 127.0.0.1:%d: %s\n' % (args.port, e.strerror))
        return 1
    port = server.server_address[1]
    print('listening on http://127.0.0.1:%d/' % port, flush=True)
    if args.port_file:
        # Written whole under a temporary name, so a reader never sees half a number.
        tmp = args.port_file + '.tmp'
        with open(tmp, 'w') as f:
            f.write('%d\n' % port)
        os.replace(tmp, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == '__main__':
    sys.exit(main())
