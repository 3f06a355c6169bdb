#!/usr/bin/env python3
"""Two readers, each in a Wine prefix of its own (the program's own files and
settings key, its password protected for that prefix's user), and a real
server: after a table of changes on every side and syncs in between, all
three agree on the subscriptions, on which headlines are read and on which
are starred. The same table runs against either kind of server: the Tiny
Tiny RSS of scripts/ttrss_server.py (RILL_TTRSS_STATE) or the FreshRSS of
scripts/freshrss_server.py (RILL_FRESHRSS_STATE), spoken to through the
Google Reader API.

  sync_prefixes_test.py SYNC_PEER_EXE WORK_FOLDER [ttrss|freshrss]

Exits 77 (skipped) when FreshRSS's tree is not on this machine.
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
import urllib.error
import urllib.parse
import urllib.request

PEER, WORK = sys.argv[1], os.path.abspath(sys.argv[2])
KIND = sys.argv[3] if len(sys.argv) > 3 else "ttrss"
STATE = os.environ.get("RILL_FRESHRSS_STATE" if KIND == "freshrss" else "RILL_TTRSS_STATE", "")
FRESHRSS_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "freshrss_server.py")
# A user of this test's own, made afresh each run: no other test shares it.
FRESHRSS_USER = "prefixes"
SKIPPED = 77


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return ""


class TtRss:
    """The server's side, spoken to as a third reader would. Headlines are
    known by the hash of their guid, which this API tells."""

    def __init__(self):
        self.url = read(os.path.join(STATE, "url"))
        self.feed_folder = os.path.join(STATE, "feeds")
        self.api = self.url + "api/"
        self.account = (self.url, "admin", "password")
        self.sid = self.call(op="login", user="admin", password="password")["session_id"]
        starred = [h["id"] for h in self.call(op="getHeadlines", feed_id=-1, view_mode="all_articles", limit=200)]
        if starred:  # the server keeps starred headlines of feeds it drops
            self.call(op="updateArticle", article_ids=",".join(map(str, starred)), mode=0, field=0)
        for fid in self.feeds().values():
            self.call(op="unsubscribeFeed", feed_id=fid)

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

    @staticmethod
    def key(guid, link):
        return "SHA1:" + hashlib.sha1(guid.encode()).hexdigest()

    def id_of(self, guid, link):
        for h in self.headlines():
            if json.loads(h["guid"])["hash"] == self.key(guid, link):
                return h["id"]
        raise AssertionError("no headline %s there" % guid)

    def set_read(self, guid, link, read):
        self.call(op="updateArticle", article_ids=str(self.id_of(guid, link)), mode=0 if read else 1, field=2)

    def star(self, guid, link):
        self.call(op="updateArticle", article_ids=str(self.id_of(guid, link)), mode=1, field=0)

    def read_keys(self):
        return {json.loads(h["guid"])["hash"] for h in self.headlines() if not h["unread"]}

    def starred_links(self):
        return {h["link"] for h in self.call(op="getHeadlines", feed_id=-1, view_mode="all_articles", limit=200)}


class GReader:
    """The same through the Google Reader API, on a user made afresh.
    Headlines are known by their links: the API tells no guid, and the user
    has only this run's feeds."""
    READ, STARRED = "user/-/state/com.google/read", "user/-/state/com.google/starred"
    READING_LIST = "user/-/state/com.google/reading-list"

    def __init__(self):
        self.url = read(os.path.join(STATE, "url"))
        self.feed_folder = os.path.join(read(os.path.join(STATE, "real")), "feeds")
        password = FRESHRSS_USER + "-api-password"
        self.account = (self.url, FRESHRSS_USER, password, "greader")
        self.script("user")
        self.auth = None
        reply = self.call("accounts/ClientLogin", post=[("Email", FRESHRSS_USER), ("Passwd", password)])
        self.auth = next(line[5:] for line in reply.splitlines() if line.startswith("Auth="))
        self.token = self.call("reader/api/0/token").strip()

    def script(self, verb):
        r = subprocess.run([sys.executable, FRESHRSS_SCRIPT, verb, STATE, FRESHRSS_USER],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        assert r.returncode == 0, "freshrss_server.py %s: %s" % (verb, r.stdout[-400:])

    def call(self, path, post=None, **query):
        """The reply's text (lists are asked for in JSON)."""
        headers = {"Authorization": "GoogleLogin auth=" + self.auth} if self.auth else {}
        if post is not None and self.auth:
            post = post + [("T", self.token)]
        address = "%s/%s?%s" % (self.url, path, urllib.parse.urlencode(dict(query, output="json")))
        request = urllib.request.Request(address, headers=headers,
                                         data=None if post is None else urllib.parse.urlencode(post).encode())
        try:
            body = urllib.request.urlopen(request, timeout=60).read().decode()
        except urllib.error.HTTPError as e:
            raise AssertionError("%s: %d %s" % (path, e.code, e.read().decode(errors="replace")[:200]))
        return body

    def ids(self, stream, exclude=None):
        query = dict(s=stream, n=10000)
        if exclude:
            query["xt"] = exclude
        reply = json.loads(self.call("reader/api/0/stream/items/ids", **query))
        return {int(ref["id"]) for ref in reply.get("itemRefs") or []}

    def links(self, ids):
        """Link by id."""
        if not ids:
            return {}
        reply = json.loads(self.call("reader/api/0/stream/items/contents", post=[("i", str(i)) for i in ids]))
        return {int(item["id"].rsplit("/", 1)[1], 16): item["alternate"][0]["href"] for item in reply["items"]}

    def feeds(self):
        reply = json.loads(self.call("reader/api/0/subscription/list"))
        return {f["url"]: f["id"] for f in reply["subscriptions"]}

    def fetch_all(self):
        """FreshRSS has no daemon here: it fetches a user's feeds when asked."""
        self.script("actualize")

    @staticmethod
    def key(guid, link):
        return link

    def id_of(self, link):
        for i, found in self.links(self.ids(self.READING_LIST)).items():
            if found == link:
                return i
        raise AssertionError("no headline %s there" % link)

    def tag(self, link, state, on):
        self.call("reader/api/0/edit-tag", post=[("i", str(self.id_of(link))), ("a" if on else "r", state)])

    def set_read(self, guid, link, read):
        self.tag(link, self.READ, read)

    def star(self, guid, link):
        self.tag(link, self.STARRED, True)

    def read_keys(self):
        every = self.ids(self.READING_LIST)
        return set(self.links(every - self.ids(self.READING_LIST, self.READ)).values())

    def starred_links(self):
        return set(self.links(self.ids(self.STARRED)).values())


class Reader:
    def __init__(self, name):
        self.name = name
        self.prefix = os.path.join(WORK, name)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree=;mshtml=")

    def boot(self):
        os.makedirs(self.prefix)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        # A prefix's first boot can fail on a loaded machine; once more, then it counts.
        for attempt in range(2):
            done = subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=120)
            if done.returncode == 0:
                return
            if attempt == 0:
                subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)
                subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        raise RuntimeError("wineboot -i failed for %s with status %d" % (self.name, done.returncode))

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
    name = "FreshRSS" if KIND == "freshrss" else "Tiny Tiny RSS"
    status = read(os.path.join(STATE, "status")) if STATE else "its state folder is not set (run through ctest)"
    if status.startswith("missing:"):
        print("SKIPPED: " + status)
        return SKIPPED
    if status != "ready":
        print("FAILED: " + (status or "%s was not started" % name))
        return 1
    feed_base = "http://127.0.0.1:%s/" % read(os.path.join(STATE, "feed_port"))
    try:
        server = GReader() if KIND == "freshrss" else TtRss()
    except AssertionError as e:
        print("FAILED: %s: %s" % (name, e))
        return 1

    # Guids of this run only: the server keeps a guid with the feed it first came in.
    run = str(int(time.time() * 1000))
    names = ["p1", "p2", "p3"]
    address = {n: feed_base + "prefixes-%s.xml" % n for n in names}
    guid = {(n, i): "%s-%s-%d" % (run, n, i) for n in names for i in range(2)}

    def headline(n, i):
        return guid[n, i], "http://example.com/%s/%d" % (n, i)
    for n in names:
        items = "".join("<item><title>%s %d</title><link>%s</link><guid isPermaLink=\"false\">%s</guid></item>" %
                        (n, i, headline(n, i)[1], guid[n, i]) for i in range(2))
        with open(os.path.join(server.feed_folder, "prefixes-%s.xml" % n), "w") as f:
            f.write("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>%s</title>"
                    "<link>http://example.com/</link><description>d</description>%s</channel></rss>" % (n, items))

    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    readers = {"A": Reader("A"), "B": Reader("B")}
    try:
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            list(pool.map(lambda r: r.boot(), readers.values()))
        for r in readers.values():
            r.peer("account", *server.account)

        # Who acts, and what: "add N", "remove N", "read N I" (headline I of
        # feed N read), "star N I", "unstar N I", "sync", "download"; "S" is
        # the server (a third reader): "fetch" (it fetches every feed now),
        # "read N I", "unread N I", "star N I".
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
            began, said = time.time(), ""
            try:
                if who == "S":
                    if words[0] == "fetch":
                        server.fetch_all()
                    elif words[0] == "star":
                        server.star(*headline(words[1], int(words[2])))
                    else:
                        server.set_read(*headline(words[1], int(words[2])), words[0] == "read")
                    continue
                reader = readers[who]
                if words[0] in ("add", "remove"):
                    reader.peer(words[0], address[words[1]])
                elif words[0] in ("read", "star"):
                    reader.peer(words[0], address[words[1]], guid[words[1], int(words[2])])
                elif words[0] == "unstar":
                    reader.peer("unstar", guid[words[1], int(words[2])])
                else:
                    said = reader.peer(words[0]).strip()
            except AssertionError as e:
                print("FAILED at %s: %s: %s" % (who, action, e))
                return 1
            # A sync's counts tell where a disagreement at the end began.
            print("%s: %s (%.1f s)%s" % (who, action, time.time() - began, ": " + said if said else ""))

        expected_sites = {address["p2"], address["p3"]}
        read_ones = (("p2", 0), ("p2", 1), ("p3", 0), ("p3", 1))
        expected_read = {(address[n], guid[n, i]) for n, i in read_ones}
        failed = []
        there = set(server.feeds())
        if there != expected_sites:
            failed.append("the server holds %s" % sorted(there))
        read_there = server.read_keys()
        want_there = {server.key(*headline(n, i)) for n, i in read_ones}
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
            print("both readers and %s agree: %d sites, %d headlines read, %d starred" %
                  (name, len(expected_sites), len(expected_read), len(expected_stars)))
        return 1 if failed else 0
    finally:
        for r in readers.values():
            r.stop()
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
