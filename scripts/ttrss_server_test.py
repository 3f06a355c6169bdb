#!/usr/bin/env python3
"""Brings the sync tests' Tiny Tiny RSS up from a folder other users cannot
enter, as a checkout in root's home is: python3 scripts/ttrss_server_test.py"""
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "ttrss_server.py")


def script(*args):
    return subprocess.run([sys.executable, SCRIPT] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=120)


def read(path):
    with open(path) as f:
        return f.read().strip()


def wait_gone(path, seconds=20):
    end = time.time() + seconds
    while os.path.lexists(path) and time.time() < end:
        time.sleep(0.05)
    return not os.path.lexists(path)


@unittest.skipUnless(os.path.isdir("/usr/share/tt-rss/www"), "tt-rss is not installed (scripts/setup.sh installs it)")
class LockedCheckoutTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        locked = os.path.join(self.tmp.name, "home")
        os.makedirs(locked)
        os.chmod(locked, 0o700)
        self.state = os.path.join(locked, "checkout", "build", "ttrss-server")

    def tearDown(self):
        script("stop", self.state)
        self.tmp.cleanup()

    def test_servers_come_up_take_requests_and_go(self):
        r = script("start-fresh", self.state)
        status = read(os.path.join(self.state, "status"))
        self.assertEqual("ready", status, r.stdout)
        self.runtime = read(os.path.join(self.state, "runtime"))
        self.assertFalse(self.runtime.startswith(self.tmp.name), self.runtime)

        # A login goes through: PHP reached its web folder and the database.
        url = read(os.path.join(self.state, "url"))
        body = urllib.request.urlopen(urllib.request.Request(
            url + "api/", data=b'{"op":"login","user":"admin","password":"password"}',
            headers={"Content-Type": "application/json"}),
            timeout=20).read().decode()
        self.assertIn('"status":0', body)

        # A request the database server writes itself (the trigger of
        # stop-at-marks) reaches the script and stops the web server.
        request = os.path.join(self.state, "request", "stop-at-marks-1")
        with open(request, "w"):
            pass
        self.assertTrue(wait_gone(request))
        self.assertFalse(os.path.exists(os.path.join(self.state, "request-output", "stop-at-marks-1.error")))
        r = script("sql", self.state, "UPDATE ttrss_user_entries SET unread = unread WHERE false")
        self.assertIn("stopped in the middle of a sync", r.stdout)
        self.assertTrue(wait_gone(os.path.join(self.state, "request", "web-stop")))
        self.assertFalse(os.path.exists(os.path.join(self.state, "php.pid")))

        self.assertEqual(0, script("stop", self.state).returncode)
        self.assertFalse(os.path.lexists(self.state))
        self.assertFalse(os.path.lexists(self.runtime))


if __name__ == "__main__":
    unittest.main()
