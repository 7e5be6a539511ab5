#!/usr/bin/env python3
"""Benchmark of `quillet --sync` against a loopback server of many hosts, side by side with a peer.

Workloads (pick with --workloads; all by default):
  scale       N feeds x 50 items for N in --scale (200, 1,000, 2,000, 10,000), changed then unchanged (every feed
              304); peer: newsboat with 32 reload threads on the same addresses, up to --peer-max-feeds (2,000)
  capture     200 feeds x 20 items whose pages are captured, as HTML and as text (4,200 fetches);
              peer: curl --parallel --parallel-max 32 on the same addresses
  enclosures  100 feeds x 5 items, each with an enclosure of 256 KB kept (600 fetches); peer: curl as above
  images      200 feeds x 20 items whose pages (as HTML) carry 3 pictures of 30 KB each, without then with the
              feeds' pictures saved (4,200 then 16,200 fetches); the bound printed beside the second is the
              first's wall time plus the slowest host's share of the pictures (its pictures / 6 per host x
              latency)
  noahead     the 200 changed feeds of `scale` with fetching ahead off (QUILLET_FETCH_AHEAD=0)
  big         one feed of 10,000 items (about 20 MB) at no latency; peers: newsboat and xmllint --noout
  huge        one feed of 30,000 items (about 61 MB) at no latency, changed, then answering 304; peer: xmllint
              --noout on the same file
  wire        20 feeds x 5 enclosures of 5 MiB at no latency, each sent as fast as the client reads (524 MB);
              peer: curl --parallel --parallel-max 32 writing the same files to disk; their throughput (MB/s)
              and CPU time per MB side by side
  limited     10 feeds x 20 items, each with an enclosure of 2 MB (400 MB on offer), under a limit of 12 MB
              and of 100 MB, with and without Content-Length: the bytes read from the network against the
              bytes kept in the site

Feeds are spread over --hosts loopback ports (one host each), every answer waits --latency ms, and a feed's
pages and enclosures are on its own host. The floor printed beside each workload is what the network allows
at 32 requests in flight: fetches / 32 x latency. Each workload is measured --repeat times and the medians
are printed, with wall time, CPU time (and per feed), peak memory of the measured process, requests and 304
answers seen by the server, and for quillet the longest gap between two ticks of a 10 ms timer on its event
loop (QUILLET_STALL_REPORT=1) beside its bound: no stall of the window over 50 ms in any workload.
"""
import argparse
import concurrent.futures
import hashlib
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
IN_FLIGHT = 32
WORKLOADS = ["scale", "capture", "enclosures", "images", "noahead", "big", "huge", "wire", "limited", "archives"]
PER_HOST = 6
# The longest the window's event loop may stop in any workload.
STALL_BOUND_MS = 50


def stall_text(stall, short=False):
    """A stall beside its bound."""
    if stall is None:
        return "-"
    if short:
        return "%d%s" % (stall, " (over)" if stall > STALL_BOUND_MS else "")
    return "%d ms (%s %d ms)" % (stall, "over its bound of" if stall > STALL_BOUND_MS else "bound", STALL_BOUND_MS)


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

    def host(self, i):
        return "http://127.0.0.1:%d" % self.ports[i % len(self.ports)]

    def feed_urls(self, count, items=50, enclosure=0, pictures=0, nolength=False, wire=False):
        query = "" if items == 50 and not enclosure else "?items=%d%s" % (items, "&enc=%d" % enclosure if enclosure
                                                                          else "")
        if pictures:
            query += "&img=%d" % pictures
        if nolength:
            query += "&nolength=1"
        if wire:
            query += "&wire=1"
        return ["%s/feed/%d.xml%s" % (self.host(i), i, query) for i in range(count)]

    def page_urls(self, count, items, pictures=0):
        query = "?img=%d" % pictures if pictures else ""
        return ["%s/page/%d/%d.html%s" % (self.host(i), i, j, query) for i in range(count) for j in range(items)]

    def picture_urls(self, count, items, pictures):
        return ["%s/img/%d/%d-%d.png" % (self.host(i), i, j, k) for i in range(count) for j in range(items)
                for k in range(pictures)]

    def enclosure_urls(self, count, items, size, wire=False):
        return ["%s/enc/%d/%d.mp3?size=%d%s" % (self.host(i), i, j, size, "&wire=1" if wire else "")
                for i in range(count) for j in range(items)]

    def big_url(self, items=None):
        return "%s/big.xml%s" % (self.host(0), "?items=%d" % items if items else "")

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


TIME = "/usr/bin/time"


def measure(server, argv, env=None):
    """Runs argv; returns wall s, CPU s, peak MB, the server's counters and the child's error output."""
    server.call("/__reset")
    # The peak memory wait4 gives for a child counts the size of this process at the fork: GNU time, small,
    # stands between and reports its own child's.
    peak_file = None
    if os.access(TIME, os.X_OK):
        handle, peak_file = tempfile.mkstemp(prefix="quillet-bench-peak-")
        os.close(handle)
        argv = [TIME, "-f", "%M", "-o", peak_file] + argv
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    # Read the error output while waiting so a talkative child never blocks on a full pipe.
    stderr_bytes = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    peak_mb = usage.ru_maxrss / 1024.0
    if peak_file:
        with open(peak_file) as f:
            lines = f.read().split()
        os.unlink(peak_file)
        if lines and lines[-1].isdigit():
            peak_mb = int(lines[-1]) / 1024.0
    stats = server.stats()
    stderr = stderr_bytes.decode("utf-8", "replace")
    stall = None
    for line in stderr.splitlines():
        if "boucle d'événements" in line:
            stall = int(line.rsplit(":", 1)[1].split()[0])
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "rss_mb": peak_mb,
            "requests": stats["requests"], "not_modified": stats["not_modified"],
            "body_mb": stats["body_bytes"] / 1e6, "enclosure_requests": stats.get("enclosure_requests", 0),
            "stall": stall, "exit": proc.returncode,
            "stderr": stderr}


def seed_archive(folder, url, feed_folder, count):
    """Gives the feed at url an archive of count items, each with a page of its own, as a run leaves them."""
    db = sqlite3.connect(os.path.join(folder, "rss.mdb"))
    now = int(time.time())
    rows = []
    archives = os.path.join(folder, "mesrss", feed_folder, "archives")
    page = ("<html><body><p>" + "Texte d'un article passé. " * 40 + "</p></body></html>").encode("utf-8")
    for i in range(count):
        identity = "urn:passe:%d" % i
        name = "a" + hashlib.sha256(identity.encode("utf-8")).hexdigest()[:24]
        os.makedirs(os.path.join(archives, name))
        with open(os.path.join(archives, name, "1.html"), "wb") as out:
            out.write(page)
        rows.append((url, identity, "Article passé %d" % i, "http://127.0.0.1/passe/%d" % i,
                     "Résumé de l'article passé %d" % i, "1.html", None, "1.html", len(page), now - count + i, 0))
    db.executemany("INSERT INTO ARTICLES_RSS (URL_RSS, IDENTITE_RSS, TITRE_RSS, LIEN_RSS, DESCRIPTION_RSS, PAGE_RSS, "
                   "ENCLOSURE_RSS, FICHIERS_RSS, TAILLE_RSS, VU_RSS, ACTUEL_RSS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   rows)
    db.commit()
    db.close()


def prepare_quillet(folder, urls, web=0, html=1, mp3=0, images=False, days=0, limit=30000):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    db = sqlite3.connect(os.path.join(folder, "rss.mdb"))
    db.execute("CREATE TABLE RSS (NOM_RSS TEXT, URL_RSS TEXT, CONTENU_RSS TEXT, RAMENERWEB_RSS INTEGER, "
               "DEBUT_RSS TEXT, FIN_RSS TEXT, RAMENERMP3_RSS INTEGER, RAMENERHTML_RSS INTEGER, NBITEM_RSS INTEGER)")
    for i, url in enumerate(urls):
        db.execute("INSERT INTO RSS VALUES (?, ?, '', ?, '', '', ?, ?, NULL)", ("Flux %04d" % i, url, web, mp3, html))
    if images:
        db.execute("CREATE TABLE IMAGES_RSS (URL_RSS TEXT PRIMARY KEY, RAMENERIMAGES_RSS INTEGER)")
        db.executemany("INSERT INTO IMAGES_RSS VALUES (?, 1)", [(url,) for url in urls])
    if days:
        db.execute("CREATE TABLE PASSES_RSS (URL_RSS TEXT PRIMARY KEY, JOURS_RSS INTEGER)")
        db.executemany("INSERT INTO PASSES_RSS VALUES (?, ?)", [(url, days) for url in urls])
    db.commit()
    db.close()
    with open(os.path.join(folder, "param.ini"), "wb") as ini:
        ini.write(b"[PARAM]\r\nLIMITE=%d\r\n" % limit)


def prepare_newsboat(folder, urls):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(os.path.join(folder, "home"))
    with open(os.path.join(folder, "urls"), "w") as f:
        f.write("\n".join(urls) + "\n")
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("reload-threads %d\n" % IN_FLIGHT)


def prepare_curl(folder, urls, to_disk=False):
    """A curl configuration fetching urls, into /dev/null or (to_disk) into numbered files of folder/files."""
    os.makedirs(folder, exist_ok=True)
    config = os.path.join(folder, "curl.conf")
    with open(config, "w") as f:
        for i, url in enumerate(urls):
            output = os.path.join(folder, "files", "%d" % i) if to_disk else "/dev/null"
            f.write('url = "%s"\noutput = "%s"\n' % (url, output))
    return config


class Runner:
    def __init__(self, args, server, work):
        self.args = args
        self.server = server
        self.work = work
        self.results = {}
        self.info = {}
        self.order = []
        self.gen = 0
        self.newsboat = shutil.which("newsboat")
        self.curl = shutil.which("curl")

    def floor(self, fetches):
        return fetches / IN_FLIGHT * self.args.latency / 1000.0

    def next_gen(self, urls, latency=None):
        """A new generation of every feed (each one changed), its bodies built before the measure."""
        self.gen += 1
        self.server.control(gen=self.gen)
        self.server.warm(urls, self.args.latency if latency is None else latency)

    def quillet(self, folder, fetch_ahead=True):
        env = dict(os.environ, QUILLET_STALL_REPORT="1", QT_QPA_PLATFORM="offscreen")
        env["QUILLET_FETCH_AHEAD"] = "1" if fetch_ahead else "0"
        result = measure(self.server, [self.args.bin, "--sync", "--folder", folder], env)
        if result["exit"] != 0:
            print("quillet exited %d: %s" % (result["exit"], result["stderr"][-2000:]), file=sys.stderr)
        return result

    def newsboat_run(self, folder):
        env = dict(os.environ, HOME=os.path.join(folder, "home"))
        result = measure(self.server, [self.newsboat, "-x", "reload", "-u", os.path.join(folder, "urls"),
                                       "-c", os.path.join(folder, "cache.db"), "-C", os.path.join(folder, "config")],
                         env)
        if result["exit"] != 0:
            print("newsboat exited %d: %s" % (result["exit"], result["stderr"][-500:]), file=sys.stderr)
        return result

    def curl_run(self, config):
        result = measure(self.server, [self.curl, "--parallel", "--parallel-max", str(IN_FLIGHT), "-s", "-K", config])
        if result["exit"] != 0:
            print("curl exited %d: %s" % (result["exit"], result["stderr"][-500:]), file=sys.stderr)
        return result

    def record(self, name, result, feeds=None, fetches=None):
        if name not in self.results:
            self.order.append(name)
            self.info[name] = (feeds, fetches)
        self.results.setdefault(name, []).append(result)
        floor = self.floor(fetches) if fetches else None
        print("  %-34s wall %7.2f s%s  cpu %6.2f s  peak %6.1f MB  requests %5d  304 %5d  stall %s"
              % (name, result["wall"], "" if floor is None else " (floor %.2f)" % floor, result["cpu"],
                 result["rss_mb"], result["requests"], result["not_modified"],
                 stall_text(result["stall"])),
              flush=True)

    def scale(self, rep):
        for count in self.args.scale:
            urls = self.server.feed_urls(count)
            q_folder = os.path.join(self.work, "quillet-%d" % count)
            n_folder = os.path.join(self.work, "newsboat-%d" % count)
            # newsboat takes minutes past a few thousand feeds: it is measured up to --peer-max-feeds.
            peer = self.newsboat and not self.args.no_peers and count <= self.args.peer_max_feeds
            if rep == 0:
                # A first fetch at no latency, so that the measured runs find feeds that changed since.
                prepare_quillet(q_folder, urls)
                prepare_newsboat(n_folder, urls)
                self.next_gen(urls, latency=0)
                self.quillet(q_folder)
                if peer:
                    self.newsboat_run(n_folder)
            self.next_gen(urls)
            self.record("%d feeds changed, quillet" % count, self.quillet(q_folder), count, count)
            self.record("%d feeds unchanged, quillet" % count, self.quillet(q_folder), count, count)
            if peer:
                self.record("%d feeds changed, newsboat" % count, self.newsboat_run(n_folder), count, count)
                self.record("%d feeds unchanged, newsboat" % count, self.newsboat_run(n_folder), count, count)

    def noahead(self, rep):
        count = min(self.args.scale)
        urls = self.server.feed_urls(count)
        folder = os.path.join(self.work, "quillet-noahead")
        if rep == 0:
            prepare_quillet(folder, urls)
            self.next_gen(urls, latency=0)
            self.quillet(folder)
        self.next_gen(urls)
        self.record("%d feeds changed, no fetch ahead" % count, self.quillet(folder, fetch_ahead=False), count,
                    count)

    def capture(self, rep):
        count, items = 200, 20
        urls = self.server.feed_urls(count, items)
        pages = self.server.page_urls(count, items)
        fetches = count + len(pages)
        for mode, html in (("HTML", 1), ("text", 0)):
            folder = os.path.join(self.work, "quillet-capture-%s" % mode)
            if rep == 0:
                prepare_quillet(folder, urls, web=1, html=html)
                self.next_gen(urls + pages, latency=0)
                self.quillet(folder)
            self.next_gen(urls)
            self.record("capture %dx%d pages as %s, quillet" % (count, items, mode), self.quillet(folder), count,
                        fetches)
        if self.curl and not self.args.no_peers:
            config = prepare_curl(os.path.join(self.work, "curl-capture"), urls + pages)
            self.record("capture, curl --parallel", self.curl_run(config), count, fetches)

    def enclosures(self, rep):
        count, items, size = 100, 5, 256 * 1024
        urls = self.server.feed_urls(count, items, size)
        files = self.server.enclosure_urls(count, items, size)
        fetches = count + len(files)
        folder = os.path.join(self.work, "quillet-enclosures")
        if rep == 0:
            prepare_quillet(folder, urls, mp3=1)
            self.next_gen(urls, latency=0)
            self.quillet(folder)
        self.next_gen(urls)
        self.record("enclosures %dx%d of 256 KB, quillet" % (count, items), self.quillet(folder), count, fetches)
        if self.curl and not self.args.no_peers:
            config = prepare_curl(os.path.join(self.work, "curl-enclosures"), urls + files)
            self.record("enclosures, curl --parallel", self.curl_run(config), count, fetches)

    def limited(self, rep):
        count, items, size = 10, 20, 2 * 1024 * 1024
        for limit in (12, 100):
            for length in (True, False):
                urls = self.server.feed_urls(count, items, size, nolength=not length)
                folder = os.path.join(self.work, "quillet-limited-%d-%s" % (limit, "length" if length else "nolength"))
                # An empty site each time: every feed is new, every enclosure on offer.
                prepare_quillet(folder, urls, mp3=1, limit=limit)
                self.server.warm(urls, self.args.latency)
                result = self.quillet(folder)
                kept = 0
                for root, _, names in os.walk(os.path.join(folder, "mesrss")):
                    kept += sum(os.path.getsize(os.path.join(root, name)) for name in names)
                result["kept_mb"] = kept / 1e6
                name = "limited %d MB, %s Content-Length" % (limit, "with" if length else "without")
                self.record(name, result, count, count + count * items)
                print("  %-34s read %7.1f MB  kept %6.1f MB  enclosure requests %d"
                      % ("", result["body_mb"], result["kept_mb"], result["enclosure_requests"]), flush=True)

    def images(self, rep):
        count, items, pictures = 200, 20, 3
        urls = self.server.feed_urls(count, items, pictures=pictures)
        pages = self.server.page_urls(count, items, pictures)
        files = self.server.picture_urls(count, items, pictures)
        walls = {}
        for saved in (False, True):
            folder = os.path.join(self.work, "quillet-images-%s" % ("on" if saved else "off"))
            if rep == 0:
                prepare_quillet(folder, urls, web=1, html=1, images=saved)
                self.next_gen(urls + pages + files, latency=0)
                self.quillet(folder)
            self.next_gen(urls)
            fetches = count + len(pages) + (len(files) if saved else 0)
            name = "images %dx%d, %d pictures, %s" % (count, items, pictures, "saved" if saved else "not saved")
            result = self.quillet(folder)
            self.record(name, result, count, fetches)
            walls[saved] = result["wall"]
        # The pictures of the host with most of them, PER_HOST at a time.
        hosts = len(self.server.ports)
        share = max(sum(1 for i in range(count) if i % hosts == h) for h in range(hosts)) * items * pictures
        bound = walls[False] + share / PER_HOST * self.args.latency / 1000.0
        print("  %-34s bound %.2f s (without pictures %.2f s + slowest host's share %d pictures), with pictures "
              "%.2f s" % ("images: the run with pictures", bound, walls[False], share, walls[True]), flush=True)

    def big(self, rep):
        big = [self.server.big_url()]
        q_folder = os.path.join(self.work, "quillet-big")
        n_folder = os.path.join(self.work, "newsboat-big")
        big_file = os.path.join(self.work, "big.xml")
        if rep == 0:
            prepare_quillet(q_folder, big)
            prepare_newsboat(n_folder, big)
        self.next_gen(big, latency=0)
        self.record("big feed 20 MB, quillet", self.quillet(q_folder))
        if not self.args.no_peers:
            if self.newsboat:
                self.record("big feed, newsboat", self.newsboat_run(n_folder))
            with urllib.request.urlopen(big[0]) as answer, open(big_file, "wb") as out:
                shutil.copyfileobj(answer, out)
            xmllint = shutil.which("xmllint")
            if xmllint:
                self.record("big feed, xmllint --noout (file)", measure(self.server, [xmllint, "--noout", big_file]))
        self.server.control(latency=self.args.latency)

    def huge(self, rep):
        items = 30_000
        url = [self.server.big_url(items)]
        folder = os.path.join(self.work, "quillet-huge")
        huge_file = os.path.join(self.work, "huge.xml")
        if rep == 0:
            # A first run fills the folder, so that the measured one finds the feed changed.
            prepare_quillet(folder, url)
            self.next_gen(url, latency=0)
            self.quillet(folder)
        self.next_gen(url, latency=0)
        with urllib.request.urlopen(url[0]) as answer, open(huge_file, "wb") as out:
            shutil.copyfileobj(answer, out)
        print("  huge feed: %.1f MB" % (os.path.getsize(huge_file) / 1e6), flush=True)
        self.record("huge feed 30,000 items, changed, quillet", self.quillet(folder))
        self.record("huge feed 30,000 items, 304, quillet", self.quillet(folder))
        xmllint = shutil.which("xmllint")
        if xmllint and not self.args.no_peers:
            self.record("huge feed, xmllint --noout (file)", measure(self.server, [xmllint, "--noout", huge_file]))
        self.server.control(latency=self.args.latency)

    def wire(self, rep):
        count, items, size = 20, 5, 5 * 1024 * 1024
        urls = self.server.feed_urls(count, items, size, wire=True)
        files = self.server.enclosure_urls(count, items, size, wire=True)
        fetches = count + len(files)
        megabytes = len(files) * size / 1e6
        folder = os.path.join(self.work, "quillet-wire")
        if rep == 0:
            prepare_quillet(folder, urls, mp3=1)
            self.next_gen(urls, latency=0)
            self.quillet(folder)
        self.next_gen(urls, latency=0)
        result = self.quillet(folder)
        result["megabytes"] = megabytes
        self.record("enclosures %dx%d of 5 MiB, quillet" % (count, items), result, count)
        if self.curl and not self.args.no_peers:
            curl_folder = os.path.join(self.work, "curl-wire")
            config = prepare_curl(curl_folder, urls + files, to_disk=True)
            shutil.rmtree(os.path.join(curl_folder, "files"), ignore_errors=True)
            os.makedirs(os.path.join(curl_folder, "files"))
            result = self.curl_run(config)
            result["megabytes"] = megabytes
            self.record("enclosures of 5 MiB, curl --parallel", result, count)
        self.server.control(latency=self.args.latency)

    def archives(self, rep):
        count, items, archived = 50, 20, 10_000
        urls = self.server.feed_urls(count, items)
        for kind in ("off", "empty", "10000"):
            folder = os.path.join(self.work, "quillet-archives-%s" % kind)
            if rep == 0:
                prepare_quillet(folder, urls, days=0 if kind == "off" else 3650)
                self.next_gen(urls, latency=0)
                self.quillet(folder)
                if kind == "10000":
                    seed_archive(folder, urls[0], "Flux 0000", archived)
            self.next_gen(urls)
            label = {"off": "option off", "empty": "kept, archives empty", "10000": "kept, one holds 10,000"}[kind]
            self.record("archives %dx%d, %s, changed" % (count, items, label), self.quillet(folder), count, count)
            self.record("archives %dx%d, %s, unchanged" % (count, items, label), self.quillet(folder), count, count)

    def run(self):
        for rep in range(self.args.repeat):
            print("round %d" % (rep + 1), flush=True)
            for workload in self.args.workloads:
                getattr(self, workload)(rep)

    def summary(self):
        print("\nMedians of %d runs (latency %d ms, %d hosts, %d in flight)" % (self.args.repeat, self.args.latency,
                                                                              len(self.server.ports), IN_FLIGHT))
        header = ("workload", "fetches", "floor s", "wall s", "x floor", "cpu s", "cpu/feed ms", "peak MB",
                  "requests", "304", "stall (bound %d ms)" % STALL_BOUND_MS)
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for name in self.order:
            runs = self.results[name]
            feeds, fetches = self.info[name]

            def med(key):
                values = [r[key] for r in runs if r[key] is not None]
                return statistics.median(values) if values else None
            floor = self.floor(fetches) if fetches else None
            cells = [name, "%d" % fetches if fetches else "-", "%.2f" % floor if floor else "-", "%.2f" % med("wall"),
                     "%.2f" % (med("wall") / floor) if floor else "-", "%.2f" % med("cpu"),
                     "%.2f" % (med("cpu") * 1000 / feeds) if feeds else "-", "%.1f" % med("rss_mb"),
                     "%d" % med("requests"), "%d" % med("not_modified"),
                     stall_text(None if med("stall") is None else round(med("stall")), short=True)]
            print("| " + " | ".join(cells) + " |")
        wire = [name for name in self.order if "megabytes" in self.results[name][0]]
        if wire:
            print("\nEnclosures at wire speed (medians): throughput and CPU time per MB")
            header = ("workload", "MB", "wall s", "MB/s", "cpu s", "cpu s per MB")
            print("| " + " | ".join(header) + " |")
            print("|" + "---|" * len(header))
            rates = {}
            for name in wire:
                runs = self.results[name]
                megabytes = runs[0]["megabytes"]
                wall = statistics.median(r["wall"] for r in runs)
                cpu = statistics.median(r["cpu"] for r in runs)
                rates[name] = (megabytes / wall, cpu / megabytes)
                print("| " + " | ".join([name, "%.0f" % megabytes, "%.2f" % wall, "%.0f" % (megabytes / wall),
                                         "%.2f" % cpu, "%.4f" % (cpu / megabytes)]) + " |")
            if len(wire) == 2:
                (q_rate, q_cpu), (c_rate, c_cpu) = rates[wire[0]], rates[wire[1]]
                print("quillet against curl: %.2f x its throughput (at least 0.5), %.2f x its CPU per MB (at most 3)"
                      % (q_rate / c_rate, q_cpu / c_cpu))
        limited = [name for name in self.order if name.startswith("limited ")]
        if limited:
            print("\nBytes read from the network against bytes kept (medians)")
            header = ("workload", "read MB", "kept MB", "read / kept", "enclosure requests", "wall s", "peak MB")
            print("| " + " | ".join(header) + " |")
            print("|" + "---|" * len(header))
            for name in limited:
                runs = self.results[name]
                read = statistics.median(r["body_mb"] for r in runs)
                kept = statistics.median(r["kept_mb"] for r in runs)
                cells = [name, "%.1f" % read, "%.1f" % kept, "%.2f" % (read / kept) if kept else "-",
                         "%d" % statistics.median(r["enclosure_requests"] for r in runs),
                         "%.2f" % statistics.median(r["wall"] for r in runs),
                         "%.1f" % statistics.median(r["rss_mb"] for r in runs)]
                print("| " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin", "quillet"))
    parser.add_argument("--workloads", default=",".join(WORKLOADS),
                        help="comma-separated, among: %s" % ", ".join(WORKLOADS))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--scale", default="200,1000,2000,10000", help="feed counts of the scale workload")
    parser.add_argument("--peer-max-feeds", type=int, default=2000,
                        help="the largest feed count of the scale workload newsboat is measured at")
    parser.add_argument("--latency", type=int, default=200, help="ms before every answer")
    parser.add_argument("--hosts", type=int, default=50, help="loopback hosts the feeds are spread over")
    parser.add_argument("--no-peers", action="store_true", help="measure quillet alone")
    parser.add_argument("--work", help="folder for the prepared folders (default: a temporary one)")
    args = parser.parse_args()
    args.workloads = [w.strip() for w in args.workloads.split(",") if w.strip()]
    unknown = [w for w in args.workloads if w not in WORKLOADS]
    if unknown:
        sys.exit("unknown workload(s): %s" % ", ".join(unknown))
    args.scale = sorted(int(n) for n in args.scale.split(","))
    if not os.access(args.bin, os.X_OK):
        sys.exit("no quillet at %s (build it, or give --bin)" % args.bin)
    for tool, package in (("newsboat", "newsboat"), ("curl", "curl")):
        if not shutil.which(tool):
            print("%s not found (apt-get install %s): its rows are left out" % (tool, package), file=sys.stderr)

    started = time.monotonic()
    work = args.work or tempfile.mkdtemp(prefix="quillet-bench-")
    server = Server(args.hosts)
    try:
        runner = Runner(args, server, work)
        runner.run()
        runner.summary()
    finally:
        server.stop()
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print("\nWhole benchmark: %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
