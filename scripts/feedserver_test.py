#!/usr/bin/env python3
"""Checks the feed server over real sockets: python3 scripts/feedserver_test.py"""
import http.client
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class FeedServerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, 'root')
        os.makedirs(os.path.join(self.root, 'feeds'))
        with open(os.path.join(self.root, 'feeds', 'a.xml'), 'wb') as f:
            f.write(b'<rss version="2.0"><channel/></rss>\n')
        os.makedirs(os.path.join(self.root, 'site'))
        with open(os.path.join(self.root, 'site', 'index.html'), 'wb') as f:
            f.write(b'<html><head><link rel="alternate" type="application/rss+xml" href="feed.xml"></head></html>\n')
        with open(os.path.join(self.tmp.name, 'secret.txt'), 'wb') as f:
            f.write(b'outside the served folder\n')
        self.port_file = os.path.join(self.tmp.name, 'port')
        self.log = os.path.join(self.tmp.name, 'requests.log')
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, 'feedserver.py'), self.root,
                                      '--port-file', self.port_file, '--log', self.log],
                                     stdout=subprocess.PIPE)
        deadline = time.time() + 10
        while not os.path.exists(self.port_file):
            self.assertLess(time.time(), deadline, 'server did not start')
            time.sleep(0.05)
        with open(self.port_file) as f:
            self.port = int(f.read())
        self.assertIn(b'127.0.0.1:%d' % self.port, self.proc.stdout.readline())

    def tearDown(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()
        self.tmp.cleanup()

    def get(self, path, headers=None):
        conn = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        conn.request('GET', path, headers=headers or {})
        response = conn.getresponse()
        body = response.read()
        conn.close()
        return response, body

    def log_records(self, count):
        # The records of earlier requests, as many as expected, within a time limit.
        deadline = time.time() + 10
        while True:
            records = []
            if os.path.exists(self.log):
                with open(self.log, encoding='utf-8') as f:
                    records = [json.loads(line) for line in f if line.endswith('\n')]
            if len(records) >= count or time.time() > deadline:
                return records
            time.sleep(0.02)

    def test_etag_is_strong_and_follows_the_content(self):
        response, body = self.get('/feeds/a.xml')
        self.assertEqual(response.status, 200)
        self.assertEqual(body, b'<rss version="2.0"><channel/></rss>\n')
        etag = response.getheader('ETag')
        self.assertRegex(etag, r'^"[0-9a-f]{32}"$')
        self.assertEqual(response.getheader('Content-Length'), str(len(body)))

        response, body = self.get('/feeds/a.xml', {'If-None-Match': etag})
        self.assertEqual((response.status, body), (304, b''))
        self.assertEqual(response.getheader('ETag'), etag)

        with open(os.path.join(self.root, 'feeds', 'a.xml'), 'ab') as f:
            f.write(b'<!-- changed -->\n')
        response, body = self.get('/feeds/a.xml', {'If-None-Match': etag})
        self.assertEqual(response.status, 200)
        self.assertNotEqual(response.getheader('ETag'), etag)

    def test_if_none_match_forms(self):
        etag = self.get('/feeds/a.xml')[0].getheader('ETag')
        cases = [('"other"', 200), ('"other", ' + etag, 304), ('W/' + etag, 304), ('*', 304),
                 (etag[:-2] + '"', 200)]
        for header, status in cases:
            with self.subTest(header=header):
                self.assertEqual(self.get('/feeds/a.xml', {'If-None-Match': header})[0].status, status)

    def test_nothing_outside_the_folder_is_served(self):
        for path in ['/../secret.txt', '/feeds/../../secret.txt', '/%2e%2e/secret.txt',
                     '/feeds/..%5c..%5csecret.txt', '/missing.xml', '/feeds']:
            with self.subTest(path=path):
                response, body = self.get(path)
                self.assertEqual(response.status, 404)
                self.assertNotIn(b'outside', body)

    def test_a_folder_with_a_page_is_a_site(self):
        response, body = self.get('/site/')
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader('Content-Type'), 'text/html')
        self.assertIn(b'rel="alternate"', body)
        self.assertTrue(response.getheader('ETag'))
        for path, location in [('/site', '/site/'), ('/site?from=demo', '/site/?from=demo')]:
            with self.subTest(path=path):
                response, body = self.get(path)
                self.assertEqual((response.status, body), (301, b''))
                self.assertEqual(response.getheader('Location'), location)

    def test_log_records_what_went_over_the_wire(self):
        etag = self.get('/feeds/a.xml', {'User-Agent': 'Rillcaster/1.0'})[0].getheader('ETag')
        self.get('/feeds/a.xml?x=1', {'User-Agent': 'Rillcaster/1.0', 'Referer': 'http://me.example/',
                                      'If-None-Match': etag})
        records = self.log_records(2)
        self.assertEqual(len(records), 2)
        self.assertEqual(records[0], {'request': 'GET /feeds/a.xml HTTP/1.1', 'user_agent': 'Rillcaster/1.0',
                                      'referer': None, 'if_none_match': None, 'status': 200,
                                      'content_length': 36})
        self.assertEqual(records[1], {'request': 'GET /feeds/a.xml?x=1 HTTP/1.1',
                                      'user_agent': 'Rillcaster/1.0', 'referer': 'http://me.example/',
                                      'if_none_match': etag, 'status': 304, 'content_length': 0})


if __name__ == '__main__':
    unittest.main()
