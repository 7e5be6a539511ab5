#!/usr/bin/env python3
"""Import and export of a large OPML list: `quillet --import-opml` of 50,000 feed outlines (in folders, every
one named, so no feed is fetched) into an empty folder, the same file again (every feed already there), and
`quillet --export-opml` of the result. Prints wall time, CPU time and peak memory of each, as /usr/bin/time -v
measures them."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write_opml(path, count, per_folder):
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<opml version="2.0">\n<head><title>Banc</title></head>\n'
                  '<body>\n')
        for start in range(0, count, per_folder):
            out.write('<outline text=%s>\n' % quoteattr("Dossier %d" % (start // per_folder)))
            for i in range(start, min(count, start + per_folder)):
                name = "Flux n° %d — l'actualité & co" % i
                url = "https://hote%d.exemple.fr/flux/%d.xml?a=1&b=%d" % (i % 97, i, i)
                out.write('  <outline type="rss" text=%s title=%s xmlUrl=%s htmlUrl=%s/>\n'
                          % (quoteattr(name), quoteattr(name), quoteattr(url), quoteattr("https://exemple.fr/")))
            out.write('</outline>\n')
        out.write('</body>\n</opml>\n')


def measure(command):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    if result.returncode != 0:
        sys.exit("%s: exit status %d\n%s" % (" ".join(command), result.returncode, result.stderr))

    def field(name):
        return re.search(r"^\s*%s: (.*)$" % re.escape(name), result.stderr, re.M).group(1)
    wall = field("Elapsed (wall clock) time (h:mm:ss or m:ss)")
    cpu = float(field("User time (seconds)")) + float(field("System time (seconds)"))
    peak_mb = int(field("Maximum resident set size (kbytes)")) / 1024
    return wall, cpu, peak_mb


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin", "quillet"))
    parser.add_argument("--outlines", type=int, default=50000)
    parser.add_argument("--per-folder", type=int, default=100)
    args = parser.parse_args()
    if not os.path.exists("/usr/bin/time"):
        sys.exit("/usr/bin/time is missing: apt-get install time")
    with tempfile.TemporaryDirectory() as work:
        opml = os.path.join(work, "liste.opml")
        write_opml(opml, args.outlines, args.per_folder)
        folder = os.path.join(work, "dossier")
        os.mkdir(folder)
        print("%d outlines, %.1f MB" % (args.outlines, os.path.getsize(opml) / 1e6))
        print("%-34s %10s %8s %10s" % ("", "wall", "CPU s", "peak MB"))
        for label, command in (
                ("import into an empty folder", [args.bin, "--import-opml", opml, "--folder", folder]),
                ("import again (all already there)", [args.bin, "--import-opml", opml, "--folder", folder]),
                ("export", [args.bin, "--export-opml", os.path.join(work, "export.opml"), "--folder", folder])):
            wall, cpu, peak = measure(command)
            print("%-34s %10s %8.2f %10.1f" % (label, wall, cpu, peak))


if __name__ == "__main__":
    main()
