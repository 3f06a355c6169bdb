#!/usr/bin/env python3
"""An https server for the transfer's certificate tests, on 127.0.0.1.

  tls_test_server.py --folder DIR

Makes a test authority and two server certificates with openssl in DIR: one
signed by the authority for the address 127.0.0.1, one signed by itself.
Serves https on two free ports (trusted-by-authority, self-signed), then
writes "<port> <self-signed port>" to DIR/ports and the authority as PEM to
DIR/ca.pem (the test adds it to the prefix's trusted roots). GET /feed.xml
answers a small feed, /gzip.xml the same feed gzip-compressed when the request
accepts gzip, /connections how many TLS connections the server has accepted;
/quit ends the server. It quits by itself after 10
minutes so that a test that died leaves nothing behind.
"""
import argparse
import gzip
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import threading

FEED = b'<rss><channel><title>over tls</title></channel></rss>'


def openssl(*args, cwd):
    subprocess.run(['openssl'] + list(args), cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(folder):
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem',
            '-days', '2', '-subj', '/CN=Rillcaster test authority',
            '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
            cwd=folder)
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr',
            '-subj', '/CN=127.0.0.1', cwd=folder)
    with open(os.path.join(folder, 'server.ext'), 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n')
    openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
            '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext', cwd=folder)
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'self.key', '-out', 'self.pem',
            '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', cwd=folder)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def do_GET(self):
        if self.path == '/quit':
            self.send_response(200)
            self.send_header('Content-Length', '0')
            self.end_headers()
            threading.Thread(target=self.server.quit.set).start()
            return
        found = self.path in ('/feed.xml', '/gzip.xml', '/connections')
        body = FEED if found else b'not here'
        if self.path == '/connections':
            body = str(self.server.connections).encode()
        compressed = self.path == '/gzip.xml' and 'gzip' in self.headers.get('Accept-Encoding', '')
        if compressed:
            body = gzip.compress(body)
        self.send_response(200 if found else 404)
        self.send_header('Content-Length', str(len(body)))
        if compressed:
            self.send_header('Content-Encoding', 'gzip')
        self.send_header('ETag', '"tls1"')
        self.end_headers()
        self.wfile.write(body)

    def setup(self):
        with self.server.lock:
            self.server.connections += 1
        super().setup()

    def log_message(self, *args):
        pass


def serve(folder, certificate, key, quit):
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    server.quit = quit
    server.lock = threading.Lock()
    server.connections = 0
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, certificate), os.path.join(folder, key))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--folder', required=True)
    args = parser.parse_args()
    # Started by a test under Wine, the server shares the test's output pipe;
    # holding it open would keep ctest waiting for the server's own end.
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    os.makedirs(args.folder, exist_ok=True)
    make_certificates(args.folder)
    quit = threading.Event()
    trusted = serve(args.folder, 'server.pem', 'server.key', quit)
    untrusted = serve(args.folder, 'self.pem', 'self.key', quit)
    tmp = os.path.join(args.folder, 'ports.tmp')
    with open(tmp, 'w') as f:
        f.write('%d %d\n' % (trusted.server_address[1], untrusted.server_address[1]))
    os.replace(tmp, os.path.join(args.folder, 'ports'))
    quit.wait(600)
    shutil.rmtree(args.folder, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
