#!/usr/bin/env python3
"""Two readers, each in a Wine prefix of its own (the program's own files and
settings key, its password protected for that prefix's user), and the real
Tiny Tiny RSS of scripts/ttrss_server.py: after a table of changes on every
side and syncs in between, all three agree on the subscriptions, on which
headlines are read and on which are starred.

  sync_prefixes_test.py SYNC_PEER_EXE WORK_FOLDER
"""
import concurrent.futures
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

PEER, WORK = sys.argv[1], os.path.abspath(sys.argv[2])
STATE = os.environ.get("RILL_TTRSS_STATE", "")


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return ""


class Server:
    """The server's side, spoken to as a third reader would."""

    def __init__(self, url):
        self.api = url + "api/"
        self.sid = self.call(op="login", user="admin", password="password")["session_id"]

    def call(self, **request):
        if getattr(self, "sid", None):
            request["sid"] = self.sid
        body = urllib.request.urlopen(urllib.request.Request(
            self.api, data=json.dumps(request).encode(), headers={"Content-Type": "application/json"}),
            timeout=60).read()
        reply = json.loads(body)
        assert reply["status"] == 0, (request["op"], reply)
        return reply["content"]

    def feeds(self):
        return {f["feed_url"]: f["id"] for f in self.call(op="getFeeds", cat_id=-3)}

    def headlines(self):
        found, skip = [], 0
        while True:
            page = self.call(op="getHeadlines", feed_id=-4, view_mode="all_articles", limit=200, skip=skip)
            found += page
            if len(page) < 200:
                return found
            skip += 200

    def fetch_all(self):
        """What its update daemon would do: every feed fetched now."""
        for fid in self.feeds().values():
            self.call(op="updateFeed", feed_id=fid)

    def id_of(self, guid):
        want = "SHA1:" + hashlib.sha1(guid.encode()).hexdigest()
        for h in self.headlines():
            if json.loads(h["guid"])["hash"] == want:
                return h["id"]
        raise AssertionError("no headline %s there" % guid)

    def set_read(self, guid, read):
        self.call(op="updateArticle", article_ids=str(self.id_of(guid)), mode=0 if read else 1, field=2)

    def star(self, guid):
        self.call(op="updateArticle", article_ids=str(self.id_of(guid)), mode=1, field=0)

    def starred_links(self):
        return {h["link"] for h in self.call(op="getHeadlines", feed_id=-1, view_mode="all_articles", limit=200)}


class Reader:
    def __init__(self, name):
        self.name = name
        self.prefix = os.path.join(WORK, name)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree=;mshtml=")

    def boot(self):
        os.makedirs(self.prefix)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True, timeout=120)

    def peer(self, *args):
        # Into a file, not a pipe: the prefix's own processes that the first
        # program starts (and that outlive it) would hold a pipe open.
        with tempfile.TemporaryFile("w+") as out:
            code = subprocess.run(["wine", PEER] + list(args), env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=120).returncode
            out.seek(0)
            text = out.read()
        assert code == 0, "%s: sync_peer %s: %s" % (self.name, " ".join(args), text)
        return text

    def dump(self):
        sites, marks, stars = set(), set(), set()
        for line in self.peer("dump").splitlines():
            kind, rest = line.split(" ", 1)
            if kind == "site":
                sites.add(rest)
            elif kind == "read":
                marks.add(tuple(rest.split(" ", 1)))
            elif kind == "star":
                stars.add(rest)
        return sites, marks, stars

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    status = read(os.path.join(STATE, "status")) if STATE else "RILL_TTRSS_STATE is not set (run through ctest)"
    if status != "ready":
        print("FAILED: " + (status or "Tiny Tiny RSS was not started"))
        return 1
    url = read(os.path.join(STATE, "url"))
    feed_base = "http://127.0.0.1:%s/" % read(os.path.join(STATE, "feed_port"))
    server = Server(url)
    starred = [h["id"] for h in server.call(op="getHeadlines", feed_id=-1, view_mode="all_articles", limit=200)]
    if starred:  # the server keeps starred headlines of feeds it drops
        server.call(op="updateArticle", article_ids=",".join(map(str, starred)), mode=0, field=0)
    for fid in server.feeds().values():
        server.call(op="unsubscribeFeed", feed_id=fid)

    # Guids of this run only: the server keeps a guid with the feed it first came in.
    run = str(int(time.time() * 1000))
    names = ["p1", "p2", "p3"]
    address = {n: feed_base + "prefixes-%s.xml" % n for n in names}
    guid = {(n, i): "%s-%s-%d" % (run, n, i) for n in names for i in range(2)}
    for n in names:
        items = "".join("<item><title>%s %d</title><link>http://example.com/%s/%d</link>"
                        "<guid isPermaLink=\"false\">%s</guid></item>" % (n, i, n, i, guid[n, i]) for i in range(2))
        with open(os.path.join(STATE, "feeds", "prefixes-%s.xml" % n), "w") as f:
            f.write("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>%s</title>"
                    "<link>http://example.com/</link><description>d</description>%s</channel></rss>" % (n, items))

    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    readers = {"A": Reader("A"), "B": Reader("B")}
    try:
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            list(pool.map(lambda r: r.boot(), readers.values()))
        for r in readers.values():
            r.peer("account", url, "admin", "password")

        # Who acts, and what: "add N", "remove N", "read N I" (headline I of
        # feed N read), "star N I", "unstar N I", "sync", "download"; "S" is
        # the server (a third reader): "fetch" (its daemon fetches every
        # feed), "read N I", "unread N I", "star N I".
        steps = [
            ("A", "add p1"), ("A", "add p2"), ("A", "sync"), ("S", "fetch"),
            ("B", "sync"), ("B", "download"), ("B", "star p2 0"),
            ("B", "add p3"), ("B", "remove p1"), ("B", "read p2 0"), ("B", "sync"),
            # Starred there while A has no copy of its feed yet.
            ("S", "fetch"), ("S", "read p3 1"), ("S", "star p3 1"),
            ("A", "sync"), ("A", "download"), ("A", "read p3 0"), ("A", "star p3 0"), ("A", "unstar p2 0"),
            # Read here, unread there: read wins.
            ("S", "read p2 1"), ("S", "unread p2 1"), ("A", "read p2 1"),
            ("A", "sync"), ("B", "sync"), ("A", "sync"),
        ]
        for who, action in steps:
            words = action.split()
            began = time.time()
            try:
                if who == "S":
                    if words[0] == "fetch":
                        server.fetch_all()
                    elif words[0] == "star":
                        server.star(guid[words[1], int(words[2])])
                    else:
                        server.set_read(guid[words[1], int(words[2])], words[0] == "read")
                    continue
                reader = readers[who]
                if words[0] in ("add", "remove"):
                    reader.peer(words[0], address[words[1]])
                elif words[0] in ("read", "star"):
                    reader.peer(words[0], address[words[1]], guid[words[1], int(words[2])])
                elif words[0] == "unstar":
                    reader.peer("unstar", guid[words[1], int(words[2])])
                else:
                    reader.peer(words[0])
            except AssertionError as e:
                print("FAILED at %s: %s: %s" % (who, action, e))
                return 1
            print("%s: %s (%.1f s)" % (who, action, time.time() - began))

        expected_sites = {address["p2"], address["p3"]}
        expected_read = {(address[n], guid[n, i]) for n, i in (("p2", 0), ("p2", 1), ("p3", 0), ("p3", 1))}
        failed = []
        there = set(server.feeds())
        if there != expected_sites:
            failed.append("the server holds %s" % sorted(there))
        read_there = {json.loads(h["guid"])["hash"] for h in server.headlines() if not h["unread"]}
        want_there = {"SHA1:" + hashlib.sha1(g.encode()).hexdigest() for _, g in expected_read}
        if read_there != want_there:
            failed.append("read there: %d headlines, not the %d expected" % (len(read_there), len(want_there)))
        expected_stars = {"http://example.com/p3/0", "http://example.com/p3/1"}
        if server.starred_links() != expected_stars:
            failed.append("starred there: %s" % sorted(server.starred_links()))
        for r in readers.values():
            sites, marks, stars = r.dump()
            if stars != expected_stars:
                failed.append("%s has starred %s" % (r.name, sorted(stars)))
            if sites != expected_sites:
                failed.append("%s holds %s" % (r.name, sorted(sites)))
            if marks != expected_read:
                failed.append("%s has read %s" % (r.name, sorted(marks)))
        for line in failed:
            print("FAILED: " + line)
        if not failed:
            print("both readers and the server agree: %d sites, %d headlines read, %d starred" %
                  (len(expected_sites), len(expected_read), len(expected_stars)))
        return 1 if failed else 0
    finally:
        for r in readers.values():
            r.stop()
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
