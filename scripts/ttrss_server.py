#!/usr/bin/env python3
"""A private Tiny Tiny RSS for the sync tests: a PostgreSQL cluster, a copy of
the packaged web folder served by PHP's built-in server, and a small feed
server, all on 127.0.0.1.

STATE holds what the tests read and write (status, url, the ports, feeds/,
request/, request-output/). The servers run as other users (postgres,
www-data) that may not enter STATE: a checkout under a folder of mode 0700,
such as root's home, is closed to them. Their own state (the cluster, the web
folder's copy, its lock and cache folders, their logs) goes into a folder of
its own under /tmp, recorded in STATE/runtime; stop removes it.

  ttrss_server.py start STATE   brings it up; STATE/status then says "ready"
                                and STATE/url the API's address, or STATE/status
                                says why it could not (the tests fail with it)
  ttrss_server.py stop STATE    stops what start recorded, by its ids
  ttrss_server.py web-stop|web-start STATE   only the PHP server
  ttrss_server.py sql STATE "SQL"            runs a statement on the database
  ttrss_server.py seed STATE FEEDS PER_FEED NAME [MORE]
        a user NAME (password "password", API allowed) made afresh with FEEDS
        feeds of PER_FEED unread headlines each, written into the database as
        the server itself stores them; STATE/feeds/NAME-<i>.xml serves the same
        headlines, and MORE feeds after them are served only

The installed package is never changed: the copy gets its own config.php and
a URL helper that keeps a feed address's port and lets 127.0.0.1 through (the
server refuses loopback and ports other than 80/443 otherwise; its fetch hooks
do not cover the first fetch of a new subscription).
"""
import http.server
import os
import pwd
import re
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

TTRSS = "/usr/share/tt-rss"
PGBIN_CANDIDATES = ["/usr/lib/postgresql/%s/bin" % v for v in ("17", "16", "15", "14", "13")]
RUNTIME_PREFIX = "rill-ttrss-"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pg_bin(name):
    for d in PGBIN_CANDIDATES:
        if os.path.exists(os.path.join(d, name)):
            return os.path.join(d, name)
    found = shutil.which(name)
    if not found:
        raise RuntimeError("PostgreSQL's %s is not installed (scripts/setup.sh installs postgresql)" % name)
    return found


def as_user(user):
    entry = pwd.getpwnam(user)

    def demote():
        os.setgid(entry.pw_gid)
        os.initgroups(user, entry.pw_gid)
        os.setuid(entry.pw_uid)
    return demote if os.getuid() == 0 else None


def run(cmd, user=None, **kw):
    # Another user may not enter the folder this script was started in.
    if user:
        kw.setdefault("cwd", "/")
    r = subprocess.run(cmd, preexec_fn=as_user(user) if user else None,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (os.path.basename(cmd[0]), r.stdout.strip()[-400:]))
    return r.stdout


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read(path, default=""):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


def give_to(user, path):
    """Makes a folder the servers write into theirs (when root starts them)."""
    if os.getuid() == 0:
        entry = pwd.getpwnam(user)
        os.chown(path, entry.pw_uid, entry.pw_gid)


def make_runtime(state):
    """The servers' own folder, under the system's /tmp rather than $TMPDIR
    (which may be private to the user), open to them; recorded in STATE."""
    runtime = tempfile.mkdtemp(prefix=RUNTIME_PREFIX, dir="/tmp")
    os.chmod(runtime, 0o755)
    write(os.path.join(state, "runtime"), runtime)
    return runtime


def runtime_of(state):
    """The servers' folder that start recorded, or "" when there is none (or the
    record does not name one of ours: stop removes what it names)."""
    runtime = read(os.path.join(state, "runtime"))
    if os.path.dirname(runtime) != "/tmp" or not os.path.basename(runtime).startswith(RUNTIME_PREFIX):
        return ""
    return runtime


def wait_port(port, seconds):
    end = time.time() + seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), 0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False




def make_www(runtime, db_port, web_port):
    src = os.path.join(TTRSS, "www")
    www = os.path.join(runtime, "www")
    shutil.copytree(src, www, symlinks=True)
    for root, dirs, files in os.walk(www):
        for name in dirs + files:
            p = os.path.join(root, name)
            if os.path.islink(p):
                rel = os.path.relpath(p, www)
                target = os.path.realpath(os.path.join(src, rel))
                os.unlink(p)
                if rel in ("config.php", "feed-icons"):
                    continue
                os.symlink(target, p)
    for d in ("feed-icons", "lock", "cache", "cache/images", "cache/upload", "cache/export", "log"):
        os.makedirs(os.path.join(runtime, d), exist_ok=True)
        give_to("www-data", os.path.join(runtime, d))
    os.symlink(os.path.join(runtime, "feed-icons"), os.path.join(www, "feed-icons"))
    config = open("/etc/tt-rss/config.php").read()
    config = config.replace("include_once('/etc/tt-rss/database.php');",
                            "$dbtype='pgsql'; $dbserver='127.0.0.1'; $dbport='%d'; $dbuser='postgres'; "
                            "$dbname='ttrss'; $dbpass='';" % db_port)
    config = config.replace("%SELF_URL_PATH", "http://127.0.0.1:%d/" % web_port)
    config = config.replace("'/var/lib/tt-rss'", repr(os.path.join(runtime, "lock")))
    config = config.replace("'/var/cache/tt-rss'", repr(os.path.join(runtime, "cache")))
    config = config.replace("define('LOG_DESTINATION', 'syslog');", "define('LOG_DESTINATION', '');")
    write(os.path.join(www, "config.php"), config)
    helper = os.path.join(www, "classes", "urlhelper.php")
    text = open(helper).read()
    keep_port = '$tmp = $parts[\'scheme\'] . "://" . $parts[\'host\'];\n\t\tif (isset($parts[\'port\'])) $tmp .= ":" . $parts[\'port\'];'
    text = text.replace('$tmp = $parts[\'scheme\'] . "://" . $parts[\'host\'];', keep_port, 1)
    # Feeds of the tests are served on 127.0.0.1: the copy lets that one host
    # through the checks that refuse loopback and other ports.
    text = text.replace("if ($extended_filtering) {",
                        "if ($extended_filtering && $tokens['host'] != '127.0.0.1') {", 1)
    text = re.sub(r'strpos\((\$\w+), "127\."\) === 0', r'(strpos(\1, "127.") === 0 && \1 != "127.0.0.1")', text)
    write(helper, text)
    write(os.path.join(runtime, "php.ini"), "display_errors=0\nlog_errors=1\nerror_log=%s\nerror_reporting=E_ALL & ~E_NOTICE & ~E_WARNING & ~E_DEPRECATED\n"
          % os.path.join(runtime, "log", "php-errors.log"))
    return www


def start_web(state):
    port = int(read(os.path.join(state, "web_port")))
    runtime = runtime_of(state)
    env = dict(os.environ, PHP_CLI_SERVER_WORKERS="4")
    log = open(os.path.join(state, "php.log"), "a")
    p = subprocess.Popen(["php", "-c", os.path.join(runtime, "php.ini"), "-S", "127.0.0.1:%d" % port,
                          "-t", os.path.join(runtime, "www")], preexec_fn=as_user("www-data"), cwd=runtime,
                         stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env, start_new_session=True)
    write(os.path.join(state, "php.pid"), str(p.pid))
    if not wait_port(port, 15):
        raise RuntimeError("PHP's built-in server did not listen on port %d: %s" % (port, read(os.path.join(state, "php.log"))[-300:]))


def stop_web(state):
    pid = read(os.path.join(state, "php.pid"))
    if pid:
        try:
            os.killpg(int(pid), signal.SIGTERM)
        except (ProcessLookupError, PermissionError):
            pass
        end = time.time() + 5
        while time.time() < end:
            try:
                os.kill(int(pid), 0)
                time.sleep(0.05)
            except ProcessLookupError:
                break
        os.unlink(os.path.join(state, "php.pid"))


def sql(state, statement):
    port = read(os.path.join(state, "db_port"))
    return run([pg_bin("psql"), "-h", "127.0.0.1", "-p", port, "-U", "postgres", "-d", "ttrss",
                "-v", "ON_ERROR_STOP=1", "-qAt", "-c", statement], user="postgres")


SEED_NAME = re.compile(r"^[a-z][a-z0-9]{0,30}$")


def seed_headline(name, feed, n):
    """Title, guid and link of headline n of seeded feed `feed`."""
    return "%s %d.%d" % (name, feed, n), "%s-%d-%d" % (name, feed, n), "http://example.com/%s/%d/%d" % (name, feed, n)


def seed_feed_xml(name, feed, per_feed):
    items = "".join("<item><title>%s</title><guid isPermaLink=\"false\">%s</guid><link>%s</link></item>"
                    % seed_headline(name, feed, n) for n in range(per_feed))
    return ('<?xml version="1.0"?><rss version="2.0"><channel><title>%s %d</title><link>http://example.com/</link>'
            "<description>d</description>%s</channel></rss>" % (name, feed, items))


def seed(state, feeds, per_feed, name, more=0):
    """Many feeds at once, straight into the server's database: through the
    API one call at a time they take minutes. Rows as the server writes them
    when it fetches a feed: the guid is its JSON of the owner and the SHA1 of
    the feed's guid; last_updated is now, so nothing is fetched again. The
    label cache holds what the server writes there once it has shown a
    headline ("no labels"): filling it costs the server's first read of each
    headline about 2.5 ms, which is not what the tests measure."""
    import hashlib
    if not SEED_NAME.match(name):
        raise RuntimeError("a seeded user's name is a-z and digits: %r" % name)
    feeds, per_feed, more = int(feeds), int(per_feed), int(more)
    base = "http://127.0.0.1:%s/" % read(os.path.join(state, "feed_port"))
    folder = os.path.join(state, "feeds")
    for f in range(feeds + more):
        write(os.path.join(folder, "%s-%d.xml" % (name, f)), seed_feed_xml(name, f, per_feed))
    # A user of that name made afresh: what an earlier run left goes with the
    # old one. Admin's password with its salt (the server salts it anew at the
    # first login).
    uid = sql(state, "DELETE FROM ttrss_entries WHERE guid LIKE (SELECT '{\"ver\":2,\"uid\":' || id || ',%%' "
                     "FROM ttrss_users WHERE login='%s');"
                     "DELETE FROM ttrss_users WHERE login='%s';"
                     "INSERT INTO ttrss_users (login,pwd_hash,salt,access_level) SELECT '%s', pwd_hash, salt, 0 "
                     "FROM ttrss_users WHERE login='admin' RETURNING id;" % (name, name, name)).strip()
    uid = int(uid.split()[-1])
    lines = []
    for f in range(feeds):
        for n in range(per_feed):
            title, guid, link = seed_headline(name, f, n)
            hashed = '{"ver":2,"uid":%d,"hash":"SHA1:%s"}' % (uid, hashlib.sha1(guid.encode()).hexdigest())
            lines.append("%d\t%s\t%s\t%s" % (f, title, hashed.replace("\\", "\\\\"), link))
    script = """
INSERT INTO ttrss_user_prefs (owner_uid,pref_name,value) VALUES (%(uid)d,'ENABLE_API_ACCESS','true');
INSERT INTO ttrss_feeds (owner_uid,title,feed_url,last_updated,last_successful_update)
  SELECT %(uid)d, '%(name)s ' || i, '%(base)s%(name)s-' || i || '.xml', NOW(), NOW() FROM generate_series(0, %(last)d) i;
CREATE TEMP TABLE rill_seed (feed int, title text, guid text, link text);
COPY rill_seed FROM STDIN;
%(rows)s\\.
-- One second apart, as dated headlines are: the server pages by this time.
INSERT INTO ttrss_entries (title,guid,link,updated,content,content_hash,date_entered,date_updated)
  SELECT title, guid, link, NOW() - (row_number() OVER ()) * interval '1 second', '', '', NOW(), NOW() FROM rill_seed;
INSERT INTO ttrss_user_entries (ref_id,uuid,feed_id,owner_uid,tag_cache,label_cache,unread)
  SELECT e.id, '', f.id, %(uid)d, '', '{"no-labels":1}', true FROM rill_seed s
  JOIN ttrss_entries e ON e.guid = s.guid
  JOIN ttrss_feeds f ON f.owner_uid = %(uid)d AND f.feed_url = '%(base)s%(name)s-' || s.feed || '.xml';
""" % {"uid": uid, "name": name, "base": base, "last": feeds - 1, "rows": "".join(line + "\n" for line in lines)}
    port = read(os.path.join(state, "db_port"))
    r = subprocess.run([pg_bin("psql"), "-h", "127.0.0.1", "-p", port, "-U", "postgres", "-d", "ttrss",
                        "-v", "ON_ERROR_STOP=1", "-qAt", "-f", "-"], input=script, preexec_fn=as_user("postgres"),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise RuntimeError("seeding failed: " + r.stdout.strip()[-400:])


def start(state):
    os.makedirs(state, exist_ok=True)
    status = os.path.join(state, "status")
    write(status, "starting")
    try:
        if not os.path.isdir(os.path.join(TTRSS, "www")):
            raise RuntimeError("tt-rss is not installed (scripts/setup.sh installs it)")
        if not shutil.which("php"):
            raise RuntimeError("php is not installed (scripts/setup.sh installs php-pgsql)")
        db_port, web_port, feed_port = free_port(), free_port(), free_port()
        write(os.path.join(state, "db_port"), str(db_port))
        write(os.path.join(state, "web_port"), str(web_port))
        runtime = make_runtime(state)
        pgdata = os.path.join(runtime, "pg")
        os.makedirs(pgdata)
        sock = os.path.join(runtime, "sock")
        os.makedirs(sock)
        for d in (pgdata, sock):
            give_to("postgres", d)
        # Requests come from the tests through STATE/request and from the
        # database (stop_at_marks) as files it writes itself: the folder is
        # the servers', and STATE/request leads to it.
        requests = os.path.join(runtime, "request")
        os.makedirs(requests)
        os.chmod(requests, 0o777)
        os.symlink(requests, os.path.join(state, "request"))
        run([pg_bin("initdb"), "-D", pgdata, "-U", "postgres", "--auth=trust", "-E", "UTF8",
             "--no-locale"], user="postgres")
        run([pg_bin("pg_ctl"), "-D", pgdata, "-l", os.path.join(pgdata, "server.log"), "-w", "-t", "30",
             "-o", "-p %d -k %s -c listen_addresses=127.0.0.1 -c fsync=off" % (db_port, sock), "start"],
            user="postgres")
        write(os.path.join(state, "pg.pid"), read(os.path.join(pgdata, "postmaster.pid")).split("\n")[0])
        run([pg_bin("createdb"), "-h", "127.0.0.1", "-p", str(db_port), "-U", "postgres", "ttrss"], user="postgres")
        run([pg_bin("psql"), "-h", "127.0.0.1", "-p", str(db_port), "-U", "postgres", "-d", "ttrss", "-q",
             "-v", "ON_ERROR_STOP=1", "-f", os.path.join(TTRSS, "schema", "ttrss_schema_pgsql.sql")], user="postgres")
        # admin/password may use the API; "noapi" (same password) may not.
        # admin has a category "News" (the API cannot make one).
        sql(state, "insert into ttrss_users (login,pwd_hash,access_level) select 'noapi', pwd_hash, 0 "
                   "from ttrss_users where login='admin';"
                   "insert into ttrss_user_prefs (owner_uid,pref_name,value) "
                   "select id,'ENABLE_API_ACCESS','true' from ttrss_users where login='admin';"
                   "insert into ttrss_user_prefs (owner_uid,pref_name,value) "
                   "select id,'ENABLE_API_ACCESS','false' from ttrss_users where login='noapi';"
                   "insert into ttrss_feed_categories (owner_uid,title) "
                   "select id,'News' from ttrss_users where login='admin';")
        make_www(runtime, db_port, web_port)
        if shutil.which("openssl"):
            run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                 "-keyout", os.path.join(state, "untrusted.key"), "-out", os.path.join(state, "untrusted.pem")])
            write(os.path.join(state, "tls_port"), str(free_port()))
        feeds = os.path.join(state, "feeds")
        os.makedirs(feeds)
        os.chmod(feeds, 0o777)
        p = subprocess.Popen([sys.executable, os.path.abspath(__file__), "feeds", state],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        write(os.path.join(state, "feeds.pid"), str(p.pid))
        write(os.path.join(state, "feed_port"), str(feed_port))
        start_web(state)
        if not wait_port(feed_port, 10):
            raise RuntimeError("the feed server did not start")
        # The first answer proves PHP, the database and the API are all there.
        body = urllib.request.urlopen(urllib.request.Request(
            "http://127.0.0.1:%d/api/" % web_port, data=b'{"op":"getApiLevel"}',
            headers={"Content-Type": "application/json"}), timeout=20).read().decode()
        if '"status":' not in body:
            raise RuntimeError("the API answered: " + body[:200])
        write(os.path.join(state, "url"), "http://127.0.0.1:%d/" % web_port)
        write(status, "ready")
    except Exception as e:  # the reason is what the tests report
        write(status, "Tiny Tiny RSS could not be started: %s" % e)
        print(read(status), file=sys.stderr)
        stop(state, keep_status=True)
        return 1
    return 0


def stop_at_marks(state, n):
    """Arms the database to stop the web server in the middle of a sync: the
    n-th request that marks headlines read or unread, or stars or unstars
    them, asks for web-stop and is refused (its change rolled back), so the
    ones before it are taken and the rest never reach the server."""
    # The database server writes the request itself, into the real folder:
    # it may not pass through STATE.
    stop_file = os.path.join(runtime_of(state), "request", "web-stop").replace("'", "''")
    sql(state, """
CREATE SEQUENCE IF NOT EXISTS rill_marks;
ALTER SEQUENCE rill_marks RESTART WITH 1;
CREATE OR REPLACE FUNCTION rill_stop_at_marks() RETURNS trigger AS $f$
BEGIN
  IF nextval('rill_marks') = %d THEN
    COPY (SELECT 1) TO '%s';
    RAISE EXCEPTION 'stopped in the middle of a sync';
  END IF;
  RETURN NULL;
END $f$ LANGUAGE plpgsql;
DROP TRIGGER IF EXISTS rill_stop_at_marks ON ttrss_user_entries;
CREATE TRIGGER rill_stop_at_marks AFTER UPDATE OF unread, marked ON ttrss_user_entries
  FOR EACH STATEMENT EXECUTE FUNCTION rill_stop_at_marks();
""" % (n, stop_file))


def forget_fetched(state):
    """The server keeps what it fetched for 30 s and fetches nothing again
    meanwhile: a test that changes a feed file sooner asks to forget it."""
    feeds = os.path.join(runtime_of(state), "cache", "feeds")
    for name in os.listdir(feeds) if os.path.isdir(feeds) else []:
        os.unlink(os.path.join(feeds, name))


def serve_requests(state):
    """A test under Wine cannot start Linux programs and wait for them: it
    writes STATE/request/web-stop, web-start, stop-at-marks-N,
    seed-FEEDS-PER_FEED-NAME[-MORE], forget-fetched or sql-ANY (the file holding the
    statement) and waits for the file to go. A request's output, or why it
    failed, is then in STATE/request-output/ANY (or ANY.error). Names that
    start with "." are requests still being written."""
    folder = os.path.join(state, "request")
    output = os.path.join(state, "request-output")
    for d in (folder, output):
        os.makedirs(d, exist_ok=True)
        os.chmod(d, 0o777)
    while True:
        for name in os.listdir(folder):
            if name.startswith("."):
                continue
            path = os.path.join(folder, name)
            try:
                if name == "web-stop":
                    stop_web(state)
                elif name == "web-start":
                    start_web(state)
                elif name.startswith("stop-at-marks-"):
                    stop_at_marks(state, int(name[len("stop-at-marks-"):]))
                elif name.startswith("seed-"):
                    seed(state, *name.split("-")[1:])
                elif name == "forget-fetched":
                    forget_fetched(state)
                elif name.startswith("sql-"):
                    # The folder is open to every user (the database server
                    # writes there too): statements only from the one that
                    # runs the tests.
                    if os.stat(path).st_uid != os.getuid():
                        raise RuntimeError("a statement from another user is refused")
                    write(os.path.join(output, name), sql(state, read(path)))
            except Exception as e:
                write(os.path.join(state, "request-error"), str(e))
                write(os.path.join(output, name + ".error"), str(e) or type(e).__name__)
            os.unlink(path)
        time.sleep(0.05)


def serve_feeds(state):
    """Serves STATE/feeds; a test writes its feed files there."""
    port = int(read(os.path.join(state, "feed_port"), "0")) or None
    while port is None:
        time.sleep(0.05)
        port = int(read(os.path.join(state, "feed_port"), "0")) or None
    os.chdir(os.path.join(state, "feeds"))
    threading.Thread(target=serve_requests, args=(state,), daemon=True).start()

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *a):
            pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True
    tls_port = int(read(os.path.join(state, "tls_port"), "0"))
    if tls_port:
        # An https server whose certificate no one trusts: a reader must refuse it.
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(state, "untrusted.pem"), os.path.join(state, "untrusted.key"))
        tls = Server(("127.0.0.1", tls_port), Quiet)
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        threading.Thread(target=tls.serve_forever, daemon=True).start()
    Server(("127.0.0.1", port), Quiet).serve_forever()


def stop(state, keep_status=False):
    stop_web(state)
    pid = read(os.path.join(state, "feeds.pid"))
    if pid:
        try:
            os.killpg(int(pid), signal.SIGTERM)
        except ProcessLookupError:
            pass
    runtime = runtime_of(state)
    # A cluster that an older version of this script kept in STATE is stopped too.
    pgdata = os.path.join(runtime or state, "pg")
    if os.path.exists(os.path.join(pgdata, "postmaster.pid")):
        try:
            run([pg_bin("pg_ctl"), "-D", pgdata, "-m", "fast", "-w", "stop"], user="postgres")
        except RuntimeError:
            pid = read(os.path.join(state, "pg.pid"))
            if pid:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except ProcessLookupError:
                    pass
    if runtime:
        shutil.rmtree(runtime, ignore_errors=True)
    if not keep_status:
        shutil.rmtree(state, ignore_errors=True)
    return 0


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cmd, state = sys.argv[1], os.path.abspath(sys.argv[2])
    if cmd == "start":
        return start(state)
    if cmd == "start-fresh":
        # What a killed run left is stopped and removed first. The status file
        # tells the tests why the server is not there, so this step itself
        # does not fail: they do, with that reason.
        stop(state)
        start(state)
        return 0
    if cmd == "stop":
        return stop(state)
    if cmd == "feeds":
        serve_feeds(state)
        return 0
    if cmd == "web-stop":
        stop_web(state)
        return 0
    if cmd == "web-start":
        start_web(state)
        return 0
    if cmd == "seed":
        seed(state, *sys.argv[3:])
        return 0
    if cmd == "sql":
        print(sql(state, sys.argv[3]), end="")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
