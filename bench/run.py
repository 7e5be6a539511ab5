#!/usr/bin/env python3
"""Benchmark of `quillet --sync` against a loopback feed server, side by side with newsboat.

Workloads: (a) 200 changed feeds x 50 items at 200 ms latency; (b) the same 200 unchanged right after (a);
(c) one feed of 10,000 items (about 20 MB) at 0 ms; (a) again with fetching ahead off. Each is run --repeat
times (median shown) with wall time, CPU time, peak memory, requests and 304 answers seen by the server, and
for quillet the longest gap between two 10 ms ticks of its event loop (QUILLET_STALL_REPORT=1).
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class Server:
    def __init__(self, ports):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "feedserver.py"), "--ports", str(ports)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ports = json.loads(self.proc.stdout.readline())["ports"]

    def call(self, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.ports[0], path), timeout=30) as answer:
            return answer.read()

    def control(self, gen=None, latency=None):
        query = []
        if gen is not None:
            query.append("gen=%d" % gen)
        if latency is not None:
            query.append("latency=%d" % latency)
        self.call("/__control?" + "&".join(query))

    def warm(self, urls, latency):
        """Has the server build the bodies of the current generation before a measure: building them on the
        first request would be charged to whichever program asks first."""
        self.control(latency=0)
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            list(pool.map(lambda url: urllib.request.urlopen(url, timeout=60).read(), urls))
        self.control(latency=latency)

    def stats(self):
        return json.loads(self.call("/__stats"))

    def feed_urls(self, count):
        return ["http://127.0.0.1:%d/feed/%d.xml" % (self.ports[i % len(self.ports)], i) for i in range(count)]

    def big_url(self):
        return "http://127.0.0.1:%d/big.xml" % self.ports[0]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def measure(server, argv, env=None):
    """Runs argv; returns wall s, CPU s, peak KB, the server's counters and the child's error output."""
    server.call("/__reset")
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    stderr_bytes = b""
    # Read the error output while waiting so a talkative child never blocks on a full pipe.
    stderr_bytes = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    stats = server.stats()
    stderr = stderr_bytes.decode("utf-8", "replace")
    stall = None
    for line in stderr.splitlines():
        if "boucle d'événements" in line:
            stall = int(line.rsplit(":", 1)[1].split()[0])
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "rss_mb": usage.ru_maxrss / 1024.0,
            "requests": stats["requests"], "not_modified": stats["not_modified"],
            "body_mb": stats["body_bytes"] / 1e6, "stall": stall, "exit": proc.returncode,
            "stderr": stderr}


def prepare_quillet(folder, urls):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    db = sqlite3.connect(os.path.join(folder, "rss.mdb"))
    db.execute("CREATE TABLE RSS (NOM_RSS TEXT, URL_RSS TEXT, CONTENU_RSS TEXT, RAMENERWEB_RSS INTEGER, "
               "DEBUT_RSS TEXT, FIN_RSS TEXT, RAMENERMP3_RSS INTEGER, RAMENERHTML_RSS INTEGER, NBITEM_RSS INTEGER)")
    for i, url in enumerate(urls):
        db.execute("INSERT INTO RSS VALUES (?, ?, '', 0, '', '', 0, 1, NULL)", ("Flux %03d" % i, url))
    db.commit()
    db.close()
    with open(os.path.join(folder, "param.ini"), "wb") as ini:
        ini.write(b"[PARAM]\r\nLIMITE=30000\r\n")


def prepare_newsboat(folder, urls):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(os.path.join(folder, "home"))
    with open(os.path.join(folder, "urls"), "w") as f:
        f.write("\n".join(urls) + "\n")
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("reload-threads 32\n")


class Runner:
    def __init__(self, args, server, work):
        self.args = args
        self.server = server
        self.work = work
        self.results = {}
        self.newsboat = shutil.which("newsboat")

    def quillet(self, folder, fetch_ahead=True):
        env = dict(os.environ, QUILLET_STALL_REPORT="1", QT_QPA_PLATFORM="offscreen")
        env["QUILLET_FETCH_AHEAD"] = "1" if fetch_ahead else "0"
        result = measure(self.server, [self.args.bin, "--sync", "--folder", folder], env)
        if result["exit"] != 0:
            print("quillet exited %d: %s" % (result["exit"], result["stderr"]), file=sys.stderr)
        return result

    def newsboat_run(self, folder):
        env = dict(os.environ, HOME=os.path.join(folder, "home"))
        result = measure(self.server, [self.newsboat, "-x", "reload", "-u", os.path.join(folder, "urls"),
                                       "-c", os.path.join(folder, "cache.db"), "-C", os.path.join(folder, "config")],
                         env)
        if result["exit"] != 0:
            print("newsboat exited %d: %s" % (result["exit"], result["stderr"][-500:]), file=sys.stderr)
        return result

    def record(self, name, result):
        self.results.setdefault(name, []).append(result)
        print("  %-28s wall %7.2f s  cpu %6.2f s  peak %7.1f MB  requests %4d  304 %4d  body %7.2f MB  stall %s"
              % (name, result["wall"], result["cpu"], result["rss_mb"], result["requests"], result["not_modified"],
                 result["body_mb"], "-" if result["stall"] is None else "%d ms" % result["stall"]), flush=True)

    def run(self):
        urls = self.server.feed_urls(self.args.feeds)
        q_folder = os.path.join(self.work, "quillet-200")
        n_folder = os.path.join(self.work, "newsboat-200")
        prepare_quillet(q_folder, urls)
        prepare_newsboat(n_folder, urls)
        gen = 0
        # A first fetch of generation 0 at no latency, so that (a) finds feeds that changed since.
        self.server.control(gen=gen, latency=0)
        self.quillet(q_folder)
        if self.newsboat:
            self.newsboat_run(n_folder)

        for rep in range(self.args.repeat):
            print("round %d" % (rep + 1), flush=True)
            gen += 1
            self.server.control(gen=gen)
            self.server.warm(urls, self.args.latency)
            self.record("(a) quillet", self.quillet(q_folder))
            self.record("(b) quillet", self.quillet(q_folder))
            if self.newsboat:
                self.record("(a) newsboat 32 threads", self.newsboat_run(n_folder))
                self.record("(b) newsboat 32 threads", self.newsboat_run(n_folder))
            gen += 1
            self.server.control(gen=gen)
            self.server.warm(urls, self.args.latency)
            self.record("(a) quillet, no fetch ahead", self.quillet(q_folder, fetch_ahead=False))

        big = [self.server.big_url()]
        qc_folder = os.path.join(self.work, "quillet-big")
        nc_folder = os.path.join(self.work, "newsboat-big")
        prepare_quillet(qc_folder, big)
        prepare_newsboat(nc_folder, big)
        big_file = os.path.join(self.work, "big.xml")
        for rep in range(self.args.repeat):
            gen += 1
            self.server.control(gen=gen)
            self.server.warm(big, 0)
            self.record("(c) quillet", self.quillet(qc_folder))
            if self.newsboat:
                self.record("(c) newsboat", self.newsboat_run(nc_folder))
            with urllib.request.urlopen(big[0]) as answer, open(big_file, "wb") as out:
                shutil.copyfileobj(answer, out)
            xmllint = shutil.which("xmllint")
            if xmllint:
                self.record("(c) xmllint --noout (file)", measure(self.server, [xmllint, "--noout", big_file]))
        print("(c) feed size: %.1f MB" % (os.path.getsize(big_file) / 1e6))

    def summary(self):
        print("\nMedians of %d runs" % self.args.repeat)
        print("%-28s %9s %9s %10s %9s %6s %9s %9s" % ("workload", "wall s", "cpu s", "peak MB", "requests", "304",
                                                      "body MB", "stall ms"))
        for name, runs in self.results.items():
            def med(key):
                values = [r[key] for r in runs if r[key] is not None]
                return statistics.median(values) if values else None
            stall = med("stall")
            print("%-28s %9.2f %9.2f %10.1f %9d %6d %9.2f %9s" % (
                name, med("wall"), med("cpu"), med("rss_mb"), med("requests"), med("not_modified"), med("body_mb"),
                "-" if stall is None else "%d" % stall))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin", "quillet"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--feeds", type=int, default=200)
    parser.add_argument("--latency", type=int, default=200, help="ms per answer in (a) and (b)")
    parser.add_argument("--ports", type=int, default=8, help="hosts the feeds are spread over")
    parser.add_argument("--work", help="folder for the prepared folders (default: a temporary one)")
    args = parser.parse_args()
    if not os.access(args.bin, os.X_OK):
        sys.exit("no quillet at %s (build it, or give --bin)" % args.bin)
    if not shutil.which("newsboat"):
        print("newsboat not found (apt-get install newsboat): its columns are left out", file=sys.stderr)

    work = args.work or tempfile.mkdtemp(prefix="quillet-bench-")
    server = Server(args.ports)
    try:
        runner = Runner(args, server, work)
        runner.run()
        runner.summary()
    finally:
        server.stop()
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
