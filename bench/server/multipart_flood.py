#!/usr/bin/env python3
"""Nested-multipart flood on the transfer server, bounded and on loopback, with what it costs it.

Connections post multipart/form-data bodies whose parts each open a nested multipart/mixed with a
70-character boundary, as large as each route takes, in turn to the login, an unknown route,
finalize without a token, and finalize and the chunk upload with a live token, while a signed-in
client asks /api/auth/me every quarter second. Prints the answers the flood got, the slowest
/api/auth/me and the server's memory growth, each against its goal (under 1 s, under 64 MiB).
"""

import argparse
import http.client
import multiprocessing
import os
import threading
import time
import urllib.parse

from attacks import ask_me, gather_statuses, register_and_login, rss_mib

BOUNDARY = "flood-outer"
INNER = "i" * 70
SMALL_BODY = 60 * 1024  # within the 64 KiB of an ordinary route
UPLOAD_BODY = 5 * 2**20  # within one chunk and its form


def nested_body(size):
    """Parts that each open a nested multipart/mixed, as many as fit in `size` bytes."""
    parts = []
    total = 0
    n = 0
    while True:
        # Every other nested part is left without its first delimiter, as a parser must also survive.
        inner = (f"--{INNER}\r\nContent-Disposition: file; filename=\"f\"\r\n\r\nx\r\n--{INNER}--\r\n"
                 if n % 2 else "x")
        part = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"n{n}\"\r\n"
                f"Content-Type: multipart/mixed; boundary={INNER}\r\n\r\n{inner}\r\n").encode()
        if total + len(part) + 64 > size:
            break
        parts.append(part)
        total += len(part)
        n += 1
    return b"".join(parts) + f"--{BOUNDARY}--\r\n".encode()


def flood(host, port, token, number, stop, results):
    """One connection posting nested bodies until `stop`, reconnecting when the server closes it."""
    small, large = nested_body(SMALL_BODY), nested_body(UPLOAD_BODY)
    targets = [("/api/auth/login", "", small), ("/no/such/route", "", small), ("/files/finalize", "", small),
               ("/files/finalize", token, small), ("/files/upload_chunk", token, large)]
    statuses = {}
    conn = None
    sent = number  # each connection starts at another target
    while time.time() < stop:
        path, auth, body = targets[sent % len(targets)]
        sent += 1
        headers = {"Content-Type": f"multipart/form-data; boundary={BOUNDARY}", "Host": "127.0.0.1"}
        if auth:
            headers["Authorization"] = f"Bearer {auth}"
        try:
            if conn is None:
                conn = http.client.HTTPConnection(host, port, timeout=30)
            conn.request("POST", path, body, headers)
            response = conn.getresponse()
            response.read()
            status = f"{path} {'with' if auth else 'without'} token: {response.status}"
            if response.getheader("Connection", "").lower() == "close":
                conn.close()
                conn = None
        except (OSError, http.client.HTTPException):
            # A refusal before the body closes the connection while the body is still going out.
            status = f"{path} {'with' if auth else 'without'} token: cut"
            if conn is not None:
                conn.close()
            conn = None
        statuses[status] = statuses.get(status, 0) + 1
    if conn is not None:
        conn.close()
    results.put(statuses)


def multipart_flood(host, port, pid, connections, seconds):
    token = register_and_login(host, port)
    stop = time.time() + seconds
    results = multiprocessing.Queue()
    before = rss_mib(pid, "VmRSS")
    peak = [before]
    normal = {"answers": 0, "failures": 0, "slowest": 0.0}

    # One process per connection, so that the signed-in client below measures the server and not
    # this interpreter's lock.
    flooders = [multiprocessing.Process(target=flood, args=(host, port, token, n, stop, results))
                for n in range(connections)]
    for p in flooders:
        p.start()

    def watch():
        while time.time() < stop:
            peak[0] = max(peak[0], rss_mib(pid, "VmRSS"))
            time.sleep(0.1)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    time.sleep(1)
    while time.time() < stop:
        ok, took = ask_me(host, port, token)
        normal["answers" if ok else "failures"] += 1
        normal["slowest"] = max(normal["slowest"], took)
        time.sleep(0.25)
    statuses = gather_statuses(flooders, results)
    watcher.join()
    after = rss_mib(pid, "VmRSS")

    def verdict(ok):
        return "met" if ok else "MISSED"

    growth = peak[0] - before
    slowest_ms = normal["slowest"] * 1000
    load = " ".join(open("/proc/loadavg").read().split()[:3])
    print(f"nested multipart flood, {connections} connections for {seconds:.0f} s: "
          f"{sum(statuses.values())} requests; answers {dict(sorted(statuses.items()))}")
    print(f"  signed-in /api/auth/me: {normal['answers']} answers, {normal['failures']} failures, slowest "
          f"{slowest_ms:.0f} ms (goal under 1000 ms: {verdict(normal['failures'] == 0 and slowest_ms < 1000)})")
    print(f"  server memory: {before:.0f} MiB before, peak {peak[0]:.0f} MiB, {after:.0f} MiB after, growth "
          f"{growth:.0f} MiB (goal under 64 MiB: {verdict(growth < 64)}); machine load now {load}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--pid", type=int, required=True, help="the server's process id")
    parser.add_argument("--connections", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    parsed = urllib.parse.urlsplit(args.base_url)
    if parsed.hostname not in ("127.0.0.1", "localhost"):
        parser.error("attacks run on loopback only")
    multipart_flood(parsed.hostname, parsed.port, args.pid, args.connections, args.seconds)


if __name__ == "__main__":
    main()
