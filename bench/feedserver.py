#!/usr/bin/env python3
"""Loopback feed server for the benchmark: deterministic RSS feeds on several ports (one host each), a given
latency per answer, ETag / Last-Modified and 304 answers, and counters read through a control path.

Paths (on every port):
  /feed/<n>.xml            feed n with --items items of the current generation
  /big.xml                 one feed of --big-items items (about 2 KB each)
  /__control?gen=G&latency=MS   set the generation of the feeds and the latency of every answer
  /__stats                 JSON counters since the last /__reset: requests, not_modified, body_bytes
  /__reset                 zero the counters
Prints one JSON line {"ports": [...]} once listening; stops on SIGTERM or when stdin closes.
"""
import argparse
import email.utils
import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOREM = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip "
         "ex ea commodo consequat. ")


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

    def count(self, status, body_len):
        with self.lock:
            self.requests += 1
            self.not_modified += status == 304
            self.body_bytes += body_len

    def body(self, key, gen, port):
        with self.lock:
            cached = self.cache.get((key, gen))
        if cached is not None:
            return cached
        if key == "big":
            text = feed("Gros flux", "big", self.big_items, gen, port, LOREM * 7 + LOREM[:200])
        else:
            text = feed("Flux %03d" % key, str(key), self.items, gen, port, LOREM)
        data = text.encode("utf-8")
        with self.lock:
            self.cache = {k: v for k, v in self.cache.items() if k[1] == gen}
            self.cache[(key, gen)] = data
        return data


def feed(title, key, count, gen, port, filler):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>',
             "<title>%s</title><link>http://127.0.0.1:%d/</link><description>Banc d'essai</description>"
             % (title, port)]
    for j in range(count):
        parts.append("<item><title>Article %d du %s, édition %d</title>"
                     "<link>http://127.0.0.1:%d/item/%s/%d.html</link>"
                     "<description>%s %d</description><guid>%s-%d-%d</guid></item>"
                     % (j + 1, title, gen, port, key, j, filler, j, key, gen, j))
    parts.append("</channel></rss>\n")
    return "".join(parts)


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send(self, status, body=b"", headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body and self.command != "HEAD":
                self.wfile.write(body)

        def do_HEAD(self):
            self.do_GET()

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/__control":
                query = urllib.parse.parse_qs(url.query)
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
                             "body_bytes": state.body_bytes}
                return self.send(200, json.dumps(stats).encode(), [("Content-Type", "application/json")])

            if state.latency:
                time.sleep(state.latency)
            gen = state.gen
            port = self.server.server_address[1]
            if url.path == "/big.xml":
                key = "big"
            elif url.path.startswith("/feed/") and url.path.endswith(".xml"):
                try:
                    key = int(url.path[6:-4])
                except ValueError:
                    key = None
            else:
                key = None
            if key is None:
                state.count(404, 0)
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
                state.count(304, 0)
                return self.send(304, b"", validators)
            body = state.body(key, gen, port)
            state.count(200, len(body))
            self.send(200, body, validators + [("Content-Type", "application/rss+xml; charset=utf-8")])

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ports", type=int, default=8)
    parser.add_argument("--items", type=int, default=50)
    parser.add_argument("--big-items", type=int, default=10000)
    args = parser.parse_args()

    state = State(args.items, args.big_items)
    handler = make_handler(state)
    servers = []
    for _ in range(args.ports):
        ThreadingHTTPServer.request_queue_size = 256
        server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    print(json.dumps({"ports": [s.server_address[1] for s in servers]}), flush=True)
    # Ends with its parent: stdin closes when the benchmark ends, however it ends.
    sys.stdin.read()
    for server in servers:
        server.shutdown()


if __name__ == "__main__":
    main()
