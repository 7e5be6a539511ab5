#!/usr/bin/env python3
"""Loopback feed server for the benchmark: deterministic RSS feeds, item pages and enclosures on several ports
(one host each), a given latency per answer, ETag / Last-Modified and 304 answers, and counters read through a
control path.

Paths (on every port; a feed's items link to pages and enclosures on the feed's own port):
  /feed/<n>.xml[?items=I&enc=BYTES&img=K&nolength=1&wire=1]  feed n with I items (default --items) of the
                                     current generation; with enc, each item carries an enclosure of that many
                                     bytes (sent without Content-Length with nolength, at full speed with wire);
                                     with img, its items link to pages with K pictures
  /page/<n>/<j>.html[?img=K]         item page j of feed n (about 12 KB of HTML around a shared template), with
                                     K pictures in its article
  /img/<n>/<j>-<k>.png               picture k of that page: a PNG of about 30 KB (100 x 100 pixels of noise)
  /enc/<n>/<j>.mp3?size=BYTES[&nolength=1&wire=1]  an enclosure of that many bytes; with nolength, sent
                                     without Content-Length and ended by closing the connection; with wire, built
                                     once and sent whole through the system's send buffer, as fast as the client
                                     reads
  /big.xml[?items=I]                 one feed of I items (default --big-items, about 2 KB each)
  /__control?gen=G&latency=MS        set the generation of the feeds and the latency of every answer
  /__stats                           JSON counters since the last /__reset: requests, not_modified, body_bytes
                                     (the bytes of bodies handed to the socket: a client that stops reading
                                     leaves the rest unsent), enclosure_requests
  /__reset                           zero the counters
Prints one JSON line {"ports": [...]} once listening; stops when stdin closes.
"""
import argparse
import email.utils
import json
import random
import socket
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOREM = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip "
         "ex ea commodo consequat. ")

# The template every page of the bench sites shares: a head and a menu before the article, a foot after it.
PAGE_HEAD = "\n".join(["<!DOCTYPE html>", "<html lang='fr'>", "<head>", "<meta charset='utf-8'>",
                       "<title>Banc d'essai</title>", "<link rel='stylesheet' href='/style.css'>", "</head>",
                       "<body>", "<div id='entete'><h1>Le site du banc</h1></div>", "<ul id='menu'>"] +
                      ["<li><a href='/rubrique/%d.html'>Rubrique %d</a></li>" % (k, k) for k in range(30)] +
                      ["</ul>"])
PAGE_FOOT = "\n".join(["<div id='pied'>"] + ["<p>Mention %d : tous droits réservés.</p>" % k for k in range(12)] +
                      ["</div>", "</body>", "</html>"])


class State:
    def __init__(self, items, big_items):
        self.items = items
        self.big_items = big_items
        self.gen = 0
        self.latency = 0.0
        self.lock = threading.Lock()
        self.cache = {}
        self.reset()

    def reset(self):
        with self.lock:
            self.requests = 0
            self.not_modified = 0
            self.body_bytes = 0
            self.enclosure_requests = 0

    def count(self, status, enclosure=False):
        with self.lock:
            self.requests += 1
            self.not_modified += status == 304
            self.enclosure_requests += enclosure

    def sent(self, body_len):
        with self.lock:
            self.body_bytes += body_len

    def cached(self, key, gen, build):
        with self.lock:
            data = self.cache.get((key, gen))
        if data is not None:
            return data
        data = build()
        with self.lock:
            if len(self.cache) > 20000:
                self.cache = {k: v for k, v in self.cache.items() if k[1] == gen}
            self.cache[(key, gen)] = data
        return data


def feed(title, key, count, gen, port, filler, enclosure=0, pictures=0, nolength=False, wire=False):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>',
             "<title>%s</title><link>http://127.0.0.1:%d/</link><description>Banc d'essai</description>"
             % (title, port)]
    for j in range(count):
        parts.append("<item><title>Article %d du %s, édition %d</title>"
                     "<link>http://127.0.0.1:%d/page/%s/%d.html%s</link>"
                     "<description>%s %d</description><guid>%s-%d-%d</guid>"
                     % (j + 1, title, gen, port, key, j, "?img=%d" % pictures if pictures else "", filler, j, key,
                        gen, j))
        if enclosure:
            parts.append('<enclosure url="http://127.0.0.1:%d/enc/%s/%d.mp3?size=%d%s" length="%d" '
                         'type="audio/mpeg"/>' % (port, key, j, enclosure,
                                                  ("&amp;nolength=1" if nolength else "") +
                                                  ("&amp;wire=1" if wire else ""), enclosure))
        parts.append("</item>")
    parts.append("</channel></rss>\n")
    return "".join(parts).encode("utf-8")


def page(key, j, pictures=0):
    article = ["<div id='article'>", "<h2>Article %d du flux %s</h2>" % (j + 1, key)]
    for k in range(pictures):
        article.append("<p><img src='/img/%s/%d-%d.png' alt='Illustration %d' width='100' height='100'></p>"
                       % (key, j, k, k + 1))
    for k in range(20):
        article.append("<p>%s (%s.%d.%d)</p>" % (LOREM * 2, key, j, k))
    article.append("</div>")
    return (PAGE_HEAD + "\n" + "\n".join(article) + "\n" + PAGE_FOOT + "\n").encode("utf-8")


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# 100 x 100 pixels of noise, compressed once: about 30 KB.
NOISE = random.Random(0)
PICTURE_HEAD = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100, 100, 8, 2, 0, 0, 0))
PICTURE_TAIL = (png_chunk(b"IDAT", zlib.compress(b"".join(b"\0" + NOISE.randbytes(300) for _ in range(100)), 9)) +
                png_chunk(b"IEND", b""))


def picture(name):
    """A PNG of 100 x 100 pixels of noise, made different from every other by a text chunk naming it."""
    return PICTURE_HEAD + png_chunk(b"tEXt", b"Comment\0" + name.encode()) + PICTURE_TAIL


def enclosure(key, j, size):
    unit = ("ID3 %s %d " % (key, j)).encode() + bytes(range(256))
    return (unit * (size // len(unit) + 1))[:size]


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body leave at once, as from a real web server: otherwise a body smaller than a loopback
        # segment waits for the client's delayed acknowledgement of the headers (40 ms) on every reused
        # connection.
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def send(self, status, body=b"", headers=(), length=True, whole=False):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            if length:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if not body or self.command == "HEAD":
                return
            # In pieces, each counted once the socket took it: a client that stops reading is charged only
            # with what it was sent (whole: at once, for speed).
            try:
                if whole:
                    self.wfile.write(body)
                    state.sent(len(body))
                    return
                for start in range(0, len(body), 65536):
                    piece = body[start:start + 65536]
                    self.wfile.write(piece)
                    state.sent(len(piece))
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

        def do_HEAD(self):
            self.do_GET()

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(url.query)
            if url.path == "/__control":
                if "gen" in query:
                    state.gen = int(query["gen"][0])
                if "latency" in query:
                    state.latency = int(query["latency"][0]) / 1000.0
                return self.send(200, b"ok")
            if url.path == "/__reset":
                state.reset()
                return self.send(200, b"ok")
            if url.path == "/__stats":
                with state.lock:
                    stats = {"requests": state.requests, "not_modified": state.not_modified,
                             "body_bytes": state.body_bytes, "enclosure_requests": state.enclosure_requests}
                return self.send(200, json.dumps(stats).encode(), [("Content-Type", "application/json")])

            if state.latency:
                time.sleep(state.latency)
            gen = state.gen
            port = self.server.server_address[1]
            parts = url.path.strip("/").split("/")
            try:
                if parts[0] == "page" and len(parts) == 3:
                    key, j = parts[1], int(parts[2].split(".")[0])
                    pictures = int(query.get("img", ["0"])[0])
                    body = state.cached(("page", key, j, pictures), 0, lambda: page(key, j, pictures))
                    state.count(200)
                    return self.send(200, body, [("Content-Type", "text/html; charset=utf-8")])
                if parts[0] == "img" and len(parts) == 3:
                    name = "%s/%s" % (parts[1], parts[2])
                    body = picture(name)
                    state.count(200)
                    return self.send(200, body, [("Content-Type", "image/png")])
                if parts[0] == "enc" and len(parts) == 3:
                    key, j = parts[1], int(parts[2].split(".")[0])
                    size = int(query.get("size", ["100000"])[0])
                    state.count(200, enclosure=True)
                    if "wire" in query:
                        body = state.cached(("enc", size), 0, lambda: enclosure("wire", 0, size))
                        return self.send(200, body, [("Content-Type", "audio/mpeg")],
                                         length="nolength" not in query, whole=True)
                    body = enclosure(key, j, size)
                    # A small send buffer, so that what the counters say was sent is close to what was read.
                    self.request.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
                    return self.send(200, body, [("Content-Type", "audio/mpeg")],
                                     length="nolength" not in query)
                if url.path == "/big.xml":
                    items = int(query.get("items", [state.big_items])[0])
                    key, build = "big-%d" % items, lambda: feed("Gros flux", "big", items, gen, port,
                                                                LOREM * 7 + LOREM[:200])
                elif parts[0] == "feed" and len(parts) == 2 and parts[1].endswith(".xml"):
                    n = int(parts[1][:-4])
                    items = int(query.get("items", [state.items])[0])
                    enc = int(query.get("enc", ["0"])[0])
                    pictures = int(query.get("img", ["0"])[0])
                    nolength = "nolength" in query
                    wire = "wire" in query
                    key = "%d-%d-%d-%d-%d-%d" % (n, items, enc, pictures, nolength, wire)
                    build = lambda: feed("Flux %03d" % n, str(n), items, gen, port, LOREM, enc, pictures, nolength,
                                         wire)
                else:
                    raise ValueError
            except (ValueError, IndexError):
                state.count(404)
                return self.send(404)
            etag = '"%s-%d"' % (key, gen)
            modified = email.utils.formatdate(1_700_000_000 + gen * 3600, usegmt=True)
            validators = [("ETag", etag), ("Last-Modified", modified)]
            inm = self.headers.get("If-None-Match")
            ims = self.headers.get("If-Modified-Since")
            fresh = False
            if inm is not None:
                fresh = etag in [t.strip() for t in inm.split(",")] or inm.strip() == "*"
            elif ims is not None:
                try:
                    fresh = email.utils.parsedate_to_datetime(ims).timestamp() >= 1_700_000_000 + gen * 3600
                except (TypeError, ValueError):
                    fresh = False
            if fresh:
                state.count(304)
                return self.send(304, b"", validators)
            body = state.cached(key, gen, build)
            state.count(200)
            self.send(200, body, validators + [("Content-Type", "application/rss+xml; charset=utf-8")])

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ports", type=int, default=50)
    parser.add_argument("--items", type=int, default=50)
    parser.add_argument("--big-items", type=int, default=10000)
    args = parser.parse_args()

    state = State(args.items, args.big_items)
    handler = make_handler(state)
    servers = []
    ThreadingHTTPServer.request_queue_size = 256
    for _ in range(args.ports):
        server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    print(json.dumps({"ports": [s.server_address[1] for s in servers]}), flush=True)
    # Ends with its parent: stdin closes when the benchmark ends, however it ends. The serving threads are
    # daemons: they end with the process.
    sys.stdin.read()


if __name__ == "__main__":
    main()
