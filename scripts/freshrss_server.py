#!/usr/bin/env python3
"""A private FreshRSS for the Google Reader API tests: FreshRSS's own tree,
unchanged and only read, under PHP's built-in server on SQLite, and a small
feed server, both on 127.0.0.1.

  freshrss_server.py start STATE        brings it up; STATE/status then says
                                        "ready", or why not ("missing: ..."
                                        when FreshRSS's tree is not there:
                                        the tests skip with that reason)
  freshrss_server.py start-fresh STATE  stops what an earlier run left, then
                                        start; exits 0 (the status tells)
  freshrss_server.py stop STATE         stops what start recorded, by its ids,
                                        and removes its folders
  freshrss_server.py user STATE NAME    a user NAME made afresh (web password
                                        NAME-web-password, API password
                                        NAME-api-password)
  freshrss_server.py actualize STATE NAME   the server fetches NAME's feeds now

FreshRSS is found at RILL_FRESHRSS_SRC, else at <repo>/../shared/servers/
freshrss. Its state (DATA_PATH, TMPDIR) and the served feeds live in a
folder of their own under the system's temporary folder, which the server's
user (www-data when started as root) can enter whatever the mode of the
checkout; STATE/real names it. Feeds are served from STATE/real/feeds.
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
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_USER = "rill"
USER_NAME = re.compile(r"^[a-z][a-z0-9]{0,30}$")


def freshrss_source():
    return os.environ.get("RILL_FRESHRSS_SRC") or os.path.normpath(
        os.path.join(HERE, "..", "..", "shared", "servers", "freshrss"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read(path, default=""):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


def run_user(src):
    """www-data when started as root and it can read the tree, else whoever runs this."""
    if os.getuid() != 0:
        return None
    try:
        entry = pwd.getpwnam("www-data")
    except KeyError:
        return None
    probe = subprocess.run(["setpriv", "--reuid=%d" % entry.pw_uid, "--regid=%d" % entry.pw_gid, "--clear-groups",
                            "test", "-r", os.path.join(src, "p", "api", "greader.php")])
    return entry if probe.returncode == 0 else None


def demote(entry):
    if entry is None:
        return None

    def change():
        os.setgid(entry.pw_gid)
        os.initgroups(entry.pw_name, entry.pw_gid)
        os.setuid(entry.pw_uid)
    return change


class Instance:
    """What start recorded in STATE."""

    def __init__(self, state):
        self.state = state
        self.real = read(os.path.join(state, "real"))
        self.src = read(os.path.join(state, "src"))
        name = read(os.path.join(state, "run_user"))
        self.user = pwd.getpwnam(name) if name else None
        self.data = os.path.join(self.real, "data")

    def env(self):
        return dict(os.environ, DATA_PATH=self.data, TMPDIR=os.path.join(self.real, "tmp"))

    def cli(self, script, *args):
        r = subprocess.run(["php", "-d", "display_errors=stderr", os.path.join(self.src, "cli", script)] + list(args),
                           cwd=self.real, env=self.env(), preexec_fn=demote(self.user),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            raise RuntimeError("%s %s failed: %s" % (script, " ".join(args[:2]), r.stdout.strip()[-400:]))
        return r.stdout


def make_user(instance, name):
    if not USER_NAME.match(name):
        raise RuntimeError("a user's name is a-z and digits: %r" % name)
    if os.path.isdir(os.path.join(instance.data, "users", name)):
        instance.cli("delete-user.php", "--user", name)
    instance.cli("create-user.php", "--user", name, "--password", name + "-web-password",
                 "--api-password", name + "-api-password")


def actualize(instance, name):
    # SimplePie's cache still counts during the second of the last fetch,
    # even with its durations at 0: without it every feed is fetched.
    cache = os.path.join(instance.data, "cache")
    if os.path.isdir(cache):
        for f in os.listdir(cache):
            if f.endswith(".spc"):
                os.unlink(os.path.join(cache, f))
    try:
        out = instance.cli("actualize-user.php", "--user", name)
    except RuntimeError as e:
        out = str(e)
    # It exits 1 when no feed was fetched; that is no failure here.
    if not re.search(r"FreshRSS actualized [0-9]+ feeds", out):
        raise RuntimeError("actualize-user.php: " + out[-400:])
    return out


def login_works(url, user):
    body = urllib.parse.urlencode({"Email": user, "Passwd": user + "-api-password"}).encode()
    try:
        reply = urllib.request.urlopen(url + "/accounts/ClientLogin", data=body, timeout=5).read().decode()
    except OSError:
        return False
    return "Auth=" in reply


def start(state):
    os.makedirs(state, exist_ok=True)
    status = os.path.join(state, "status")
    write(status, "starting")
    src = freshrss_source()
    if not os.path.isfile(os.path.join(src, "p", "api", "greader.php")):
        write(status, "missing: FreshRSS's tree is not at %s (set RILL_FRESHRSS_SRC to where it is)" % src)
        print(read(status), file=sys.stderr)
        return 0
    try:
        if not shutil.which("php"):
            raise RuntimeError("php is not installed (scripts/setup.sh installs php-cli)")
        # The checkout may sit in a folder the server's user cannot enter.
        real = tempfile.mkdtemp(prefix="rill-freshrss-")
        write(os.path.join(state, "real"), real)
        write(os.path.join(state, "src"), src)
        os.chmod(real, 0o755)
        user = run_user(src)
        write(os.path.join(state, "run_user"), user.pw_name if user else "")
        for d in ("data", "tmp", "feeds", "log"):
            os.makedirs(os.path.join(real, d))
        data = os.path.join(real, "data")
        # No HTTP cache (a changed feed file counts at the next actualize), no
        # syslog; every user's feeds always due; no default feed for a new user.
        write(os.path.join(data, "config.custom.php"),
              "<?php\nreturn ['limits' => ['cache_duration' => 0, 'cache_duration_min' => 0, 'timeout' => 10],\n"
              "  'simplepie_syslog_enabled' => false, 'pubsubhubbub_enabled' => false];\n")
        write(os.path.join(data, "config-user.custom.php"), "<?php\nreturn ['ttl_default' => -1];\n")
        write(os.path.join(data, "opml.xml"), '<?xml version="1.0" encoding="UTF-8"?>\n'
              '<opml version="2.0"><head><title>none</title></head><body></body></opml>\n')
        if user:
            for d in ("data", "tmp", "log"):
                for root, dirs, files in os.walk(os.path.join(real, d)):
                    for n in [root] + [os.path.join(root, f) for f in files]:
                        os.chown(n, user.pw_uid, user.pw_gid)
        web_port, feed_port = free_port(), free_port()
        write(os.path.join(state, "web_port"), str(web_port))
        write(os.path.join(state, "feed_port"), str(feed_port))
        instance = Instance(state)
        base = "http://127.0.0.1:%d/" % web_port
        instance.cli("prepare.php")
        instance.cli("do-install.php", "--default-user", DEFAULT_USER, "--auth-type", "form", "--environment",
                     "production", "--base-url", base, "--language", "en", "--api-enabled", "--db-type", "sqlite",
                     "--disable-update")
        make_user(instance, DEFAULT_USER)

        for d in ("request", "request-output"):
            os.makedirs(os.path.join(state, d), exist_ok=True)
        p = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", state],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=open(os.path.join(real, "log", "feeds.log"), "a"), start_new_session=True)
        write(os.path.join(state, "feeds.pid"), str(p.pid))
        log = open(os.path.join(real, "log", "php.log"), "a")
        env = instance.env()
        env["PHP_CLI_SERVER_WORKERS"] = "4"
        p = subprocess.Popen(["php", "-d", "display_errors=0", "-d", "log_errors=1",
                              "-d", "error_log=" + os.path.join(real, "log", "php-errors.log"),
                              "-S", "127.0.0.1:%d" % web_port, "-t", os.path.join(src, "p")],
                             cwd=real, env=env, preexec_fn=demote(user), stdin=subprocess.DEVNULL,
                             stdout=log, stderr=log, start_new_session=True)
        write(os.path.join(state, "php.pid"), str(p.pid))
        api = base + "api/greader.php"
        # The first login proves PHP, the database and the API are all there.
        end = time.time() + 20
        while not login_works(api, DEFAULT_USER):
            if time.time() > end or p.poll() is not None:
                raise RuntimeError("the API did not answer a login: " + read(os.path.join(real, "log", "php.log"))[-300:])
            time.sleep(0.1)
        end = time.time() + 10
        while True:
            try:
                with socket.create_connection(("127.0.0.1", feed_port), 0.5):
                    break
            except OSError:
                if time.time() > end:
                    raise RuntimeError("the feed server did not start")
                time.sleep(0.05)
        write(os.path.join(state, "url"), api)
        write(status, "ready")
    except Exception as e:  # the reason is what the tests report
        write(status, "FreshRSS could not be started: %s" % e)
        print(read(status), file=sys.stderr)
        stop(state, keep_status=True)
        return 1
    return 0


def serve_requests(state):
    """A test under Wine cannot start Linux programs and wait for them: it
    writes STATE/request/user-NAME or actualize-NAME and waits for the file
    to go; why one failed is then in STATE/request-output/NAME.error. Names
    that start with "." are requests still being written."""
    instance = Instance(state)
    folder = os.path.join(state, "request")
    output = os.path.join(state, "request-output")
    while True:
        for name in sorted(os.listdir(folder)):
            if name.startswith("."):
                continue
            path = os.path.join(folder, name)
            try:
                verb, _, arg = name.partition("-")
                if verb == "user":
                    make_user(instance, arg)
                elif verb == "actualize":
                    write(os.path.join(output, name), actualize(instance, arg))
                else:
                    raise RuntimeError("no such request: " + name)
            except Exception as e:
                write(os.path.join(output, name + ".error"), str(e) or type(e).__name__)
            os.unlink(path)
        time.sleep(0.05)


def serve(state):
    """Serves STATE/real/feeds, and takes the tests' requests."""
    instance = Instance(state)
    port = int(read(os.path.join(state, "feed_port")))
    threading.Thread(target=serve_requests, args=(state,), daemon=True).start()
    feeds = os.path.join(instance.real, "feeds")

    class Feeds(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=feeds, **kw)

        def do_GET(self):
            # A file rewritten within the second of the last fetch would be
            # answered 304: every fetch gets the file as it is now.
            del self.headers["If-Modified-Since"]
            super().do_GET()

        def log_message(self, *a):
            pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True
    Server(("127.0.0.1", port), Feeds).serve_forever()


def stop_group(pid_file):
    pid = read(pid_file)
    if not pid:
        return
    try:
        os.killpg(int(pid), signal.SIGTERM)
    except (ProcessLookupError, PermissionError):
        pass
    end = time.time() + 5
    while time.time() < end:
        try:
            os.killpg(int(pid), 0)
            time.sleep(0.05)
        except (ProcessLookupError, PermissionError):
            break
    else:
        try:
            os.killpg(int(pid), signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    os.unlink(pid_file)


def stop(state, keep_status=False):
    stop_group(os.path.join(state, "php.pid"))
    stop_group(os.path.join(state, "feeds.pid"))
    real = read(os.path.join(state, "real"))
    # Only a folder this script made: never a path someone else wrote there.
    if real and os.path.basename(real).startswith("rill-freshrss-") and \
            os.path.dirname(real) == os.path.normpath(tempfile.gettempdir()):
        shutil.rmtree(real, ignore_errors=True)
    if keep_status:
        for name in os.listdir(state):
            if name != "status":
                p = os.path.join(state, name)
                shutil.rmtree(p, ignore_errors=True) if os.path.isdir(p) else os.unlink(p)
    else:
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
        if os.path.isdir(state):
            stop(state)
        start(state)
        return 0
    if cmd == "stop":
        return stop(state) if os.path.isdir(state) else 0
    if cmd == "serve":
        serve(state)
        return 0
    if cmd == "user" and len(sys.argv) == 4:
        make_user(Instance(state), sys.argv[3])
        return 0
    if cmd == "actualize" and len(sys.argv) == 4:
        print(actualize(Instance(state), sys.argv[3]), end="")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
