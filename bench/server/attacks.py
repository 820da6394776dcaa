#!/usr/bin/env python3
"""Attacks on the transfer server, bounded and on loopback, with what they cost it.

slow-headers: many connections send their request header one byte a second (reconnecting when
the server cuts them) while a normal client keeps asking; prints the slowest answer it got.
big-headers: a few connections each send 100 MB of header (reconnecting when refused) while the
server's memory is sampled; prints its peak.
register-flood: 4 client addresses x 64 keep-alive connections post registrations (each a new id,
so each would need a password hash) while a signed-in client keeps asking /api/auth/me; prints
the answers the flood got and the slowest /api/auth/me.
"""

import argparse
import base64
import http.client
import json
import multiprocessing
import os
import socket
import threading
import time
import urllib.parse

HEADER_START = b"GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "


def connect(host, port, source, timeout=10):
    sock = socket.create_connection((host, port), timeout=timeout, source_address=(source, 0))
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")  # close at once
    return sock


def slow_headers(host, port, connections, seconds):
    """Slowest answer to a normal client while `connections` slow headers are open."""
    sources = [f"127.0.0.{2 + i % 4}" for i in range(connections)]  # spread over four client addresses
    socks = [None] * connections
    stop = time.monotonic() + seconds
    cut = [0]

    def feed():
        while time.monotonic() < stop:
            for i in range(connections):
                try:
                    if socks[i] is None:
                        socks[i] = connect(host, port, sources[i], timeout=1)
                        socks[i].sendall(HEADER_START)
                    else:
                        socks[i].sendall(b"a")
                except OSError:
                    cut[0] += 1
                    if socks[i] is not None:
                        socks[i].close()
                    socks[i] = None
            time.sleep(1)

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    time.sleep(2)  # let them all connect
    open_now = sum(1 for s in socks if s is not None)
    slowest, answers, failures = 0.0, 0, 0
    while time.monotonic() < stop:
        # A new connection each time, as a client that arrives now would open.
        began = time.monotonic()
        conn = http.client.HTTPConnection(host, port, timeout=30)
        try:
            conn.request("GET", "/api/auth/me")
            conn.getresponse().read()
            answers += 1
        except (OSError, http.client.HTTPException):
            failures += 1
        finally:
            conn.close()
        slowest = max(slowest, time.monotonic() - began)
        time.sleep(0.05)
    feeder.join()
    for s in socks:
        if s is not None:
            s.close()
    print(f"slow headers: {open_now} open, cut and reopened {cut[0]} times; normal client: {answers} answers, "
          f"{failures} failures, slowest answer {slowest * 1000:.0f} ms")


def rss_mib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def big_headers(host, port, connections, megabytes, pid, seconds):
    """Peak server memory while `connections` each send `megabytes` of header."""
    block = b"a" * 65536
    sent = [0] * connections
    stop = time.monotonic() + seconds
    peak = [rss_mib(pid, "VmRSS")]
    before = peak[0]

    def attack(i):
        while sent[i] < megabytes * 2**20 and time.monotonic() < stop:
            sock = None
            try:
                sock = connect(host, port, "127.0.0.1")
                sock.sendall(HEADER_START)
                while sent[i] < megabytes * 2**20 and time.monotonic() < stop:
                    sock.sendall(block)
                    sent[i] += len(block)
            except OSError:
                pass
            finally:
                if sock is not None:
                    sock.close()

    def sample():
        while any(t.is_alive() for t in attackers):
            peak[0] = max(peak[0], rss_mib(pid, "VmRSS"))
            time.sleep(0.02)

    attackers = [threading.Thread(target=attack, args=(i,), daemon=True) for i in range(connections)]
    for t in attackers:
        t.start()
    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    for t in attackers:
        t.join()
    sampler.join()
    conn = http.client.HTTPConnection(host, port, timeout=30)
    conn.request("GET", "/api/auth/me")
    status = conn.getresponse().status
    # VmHWM also holds the start-up (one password hash takes 64 MiB for a moment); the sampled
    # peak is the attack's own.
    print(f"big headers: {connections} connections sent {sum(sent) / 2**20:.0f} MiB in all; server memory "
          f"{before:.0f} MiB before, peak during the attack {peak[0]:.0f} MiB (VmHWM {rss_mib(pid, 'VmHWM'):.0f} MiB), "
          f"{rss_mib(pid, 'VmRSS'):.0f} MiB after; a normal request then got {status}")


def registration_body(user_id, password):
    """A registration as the client sends it, with random key material of the right sizes."""
    def random_b64(size):
        return base64.b64encode(os.urandom(size)).decode()

    return json.dumps({"user_id": user_id, "password": password, "kem_public_key": random_b64(1184),
                       "dsa_public_key": random_b64(1952), "asym_priv_encrypted": random_b64(6464),
                       "password_box_salt": random_b64(16), "mk_encrypted_by_password": random_b64(60)})


def flood_registrations(host, port, source, connections, stop, results):
    """One client address: `connections` keep-alive connections post new registrations until `stop`."""
    json_headers = {"Content-Type": "application/json", "Host": "127.0.0.1"}
    statuses = {}
    lock = threading.Lock()

    def flood(number):
        conn = None
        sent = 0
        while time.time() < stop:
            try:
                if conn is None:
                    conn = http.client.HTTPConnection(host, port, timeout=30, source_address=(source, 0))
                sent += 1
                conn.request("POST", "/api/auth/register",
                             registration_body(f"flood-{source}-{number}-{sent}", "flood password"), json_headers)
                response = conn.getresponse()
                response.read()
                status = response.status
                if response.getheader("Connection", "").lower() == "close":
                    conn.close()
                    conn = None
            except (OSError, http.client.HTTPException):
                status = "error"
                if conn is not None:
                    conn.close()
                conn = None
            with lock:
                statuses[status] = statuses.get(status, 0) + 1
        if conn is not None:
            conn.close()

    threads = [threading.Thread(target=flood, args=(n,), daemon=True) for n in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    results.put(statuses)


def register_flood(host, port, addresses, per_address, seconds):
    """Slowest signed-in /api/auth/me while `addresses` x `per_address` connections register."""
    json_headers = {"Content-Type": "application/json", "Host": "127.0.0.1"}
    # The normal client signs in from its own address before the flood.
    own = http.client.HTTPConnection(host, port, timeout=30, source_address=("127.0.0.1", 0))
    own_id = f"bench-own-{os.getpid()}"
    own.request("POST", "/api/auth/register", registration_body(own_id, "bench password"), json_headers)
    own.getresponse().read()
    own.request("POST", "/api/auth/login", json.dumps({"user_id": own_id, "password": "bench password"}),
                json_headers)
    token = json.loads(own.getresponse().read()).get("token", "")
    own.close()
    if not token:
        print("register flood: the normal client could not sign in")
        return

    # One process per flooding address, so that the normal client below measures the server
    # and not this interpreter's lock.
    stop = time.time() + seconds
    results = multiprocessing.Queue()
    flooders = [multiprocessing.Process(target=flood_registrations,
                                        args=(host, port, f"127.0.0.{2 + i}", per_address, stop, results))
                for i in range(addresses)]
    for p in flooders:
        p.start()
    time.sleep(1)
    slowest, answers, failures, times = 0.0, 0, 0, []
    while time.time() < stop:
        began = time.monotonic()
        conn = http.client.HTTPConnection(host, port, timeout=30, source_address=("127.0.0.1", 0))
        try:
            conn.request("GET", "/api/auth/me", headers={"Authorization": f"Bearer {token}", "Host": "127.0.0.1"})
            response = conn.getresponse()
            response.read()
            if response.status == 200:
                answers += 1
            else:
                failures += 1
        except (OSError, http.client.HTTPException):
            failures += 1
        finally:
            conn.close()
        times.append(time.monotonic() - began)
        slowest = max(slowest, times[-1])
        time.sleep(0.05)
    statuses = {}
    for _ in flooders:
        for status, count in results.get(timeout=60).items():
            statuses[status] = statuses.get(status, 0) + count
    for p in flooders:
        p.join(timeout=10)
    flood_text = ", ".join(f"{status}: {count}" for status, count in sorted(statuses.items(), key=str))
    print(f"register flood: {addresses} addresses x {per_address} connections for {seconds:.0f} s got {flood_text}; "
          f"signed-in /api/auth/me: {answers} answers, {failures} failures, median "
          f"{sorted(times)[len(times) // 2] * 1000:.0f} ms, 99th percentile "
          f"{sorted(times)[min(len(times) - 1, len(times) * 99 // 100)] * 1000:.0f} ms, slowest answer "
          f"{slowest * 1000:.0f} ms (the {times.index(slowest) + 1}th of them) (goal: under 500 ms)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("attack", choices=["slow-headers", "big-headers", "register-flood"])
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--pid", type=int, help="the server's process id (big-headers)")
    parser.add_argument("--connections", type=int)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    parsed = urllib.parse.urlsplit(args.base_url)
    if parsed.hostname not in ("127.0.0.1", "localhost"):
        parser.error("attacks run on loopback only")
    if args.attack == "slow-headers":
        slow_headers(parsed.hostname, parsed.port, args.connections or 200, args.seconds)
    elif args.attack == "register-flood":
        register_flood(parsed.hostname, parsed.port, 4, args.connections or 64, args.seconds)
    else:
        big_headers(parsed.hostname, parsed.port, args.connections or 4, 100, args.pid, args.seconds)


if __name__ == "__main__":
    main()
