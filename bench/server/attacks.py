#!/usr/bin/env python3
"""Attacks on the transfer server, bounded and on loopback, with what they cost it.

slow-headers: many connections send their request header one byte a second (reconnecting when
the server cuts them) while a normal client keeps asking; prints the slowest answer it got.
big-headers: a few connections each send 100 MB of header (reconnecting when refused) while the
server's memory is sampled; prints its peak.
register-flood: 4 client addresses x 64 keep-alive connections post registrations (each a new id,
so each would need a password hash) while a signed-in client keeps asking /api/auth/me; prints
the answers the flood got and the slowest /api/auth/me.
trickle-uploads: 16 addresses x 64 connections each send the first MiB of a chunk upload and then one
byte every 15 s (reconnecting 1 s after the server ends or refuses them), with or without a live token,
while a normal client keeps asking; prints its slowest answer, the peak of staged chunk bytes and the
server's memory growth, each against its goal.
"""

import argparse
import asyncio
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


def ask_me(host, port, token, source=None):
    """One signed-in GET /api/auth/me on a new connection: whether it got 200, and its seconds."""
    began = time.monotonic()
    conn = http.client.HTTPConnection(host, port, timeout=30, source_address=(source, 0) if source else None)
    try:
        conn.request("GET", "/api/auth/me", headers={"Authorization": f"Bearer {token}", "Host": "127.0.0.1"})
        response = conn.getresponse()
        response.read()
        ok = response.status == 200
    except (OSError, http.client.HTTPException):
        ok = False
    finally:
        conn.close()
    return ok, time.monotonic() - began


def gather_statuses(flooders, results):
    """Adds up the answer counts that each flood process put in `results`, then joins them."""
    statuses = {}
    for _ in flooders:
        for status, count in results.get(timeout=60).items():
            statuses[status] = statuses.get(status, 0) + count
    for p in flooders:
        p.join(timeout=10)
    return statuses


def post_kept(conn, host, port, source, path, body, headers):
    """POSTs on `conn`, or on a new connection from `source` when it is None. Gives the connection
    for the next request (None once the server has closed it) and the status, or "error"."""
    try:
        if conn is None:
            conn = http.client.HTTPConnection(host, port, timeout=30,
                                              source_address=(source, 0) if source else None)
        conn.request("POST", path, body, headers)
        response = conn.getresponse()
        response.read()
        if response.getheader("Connection", "").lower() == "close":
            conn.close()
            return None, response.status
        return conn, response.status
    except (OSError, http.client.HTTPException):
        if conn is not None:
            conn.close()
        return None, "error"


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
            sent += 1
            conn, status = post_kept(conn, host, port, source, "/api/auth/register",
                                     registration_body(f"flood-{source}-{number}-{sent}", "flood password"),
                                     json_headers)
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
        ok, took = ask_me(host, port, token, "127.0.0.1")
        answers += ok
        failures += not ok
        times.append(took)
        slowest = max(slowest, took)
        time.sleep(0.05)
    statuses = gather_statuses(flooders, results)
    flood_text = ", ".join(f"{status}: {count}" for status, count in sorted(statuses.items(), key=str))
    print(f"register flood: {addresses} addresses x {per_address} connections for {seconds:.0f} s got {flood_text}; "
          f"signed-in /api/auth/me: {answers} answers, {failures} failures, median "
          f"{sorted(times)[len(times) // 2] * 1000:.0f} ms, 99th percentile "
          f"{sorted(times)[min(len(times) - 1, len(times) * 99 // 100)] * 1000:.0f} ms, slowest answer "
          f"{slowest * 1000:.0f} ms (the {times.index(slowest) + 1}th of them) (goal: under 500 ms)")


def register_and_login(host, port):
    """A session token of a fresh account, as any outsider can have one."""
    user_id = f"bench{os.getpid()}x{int(time.time() * 1000) % 10**9}"
    password = "bench-password-1"

    def post(path, body):
        conn = http.client.HTTPConnection(host, port, timeout=30)
        conn.request("POST", path, body, {"Content-Type": "application/json"})
        answer = conn.getresponse()
        return answer.status, json.loads(answer.read() or b"{}")

    post("/api/auth/register", registration_body(user_id, password))
    status, answer = post("/api/auth/login",
                          json.dumps({"user_id": user_id, "password": password, "is_new_device": False}))
    if status != 200:
        raise SystemExit(f"trickle-uploads: could not log in ({status} {answer})")
    return answer["token"]


def staged_bytes(data_dir):
    total = 0
    try:
        with os.scandir(os.path.join(data_dir, "chunks", "incoming")) as entries:
            for entry in entries:
                if entry.name.endswith(".partial"):
                    try:
                        total += entry.stat().st_size
                    except OSError:
                        pass
    except OSError:
        pass
    return total


def trickle_uploads(host, port, pid, data_dir, addresses, per_address, seconds, with_token):
    """A normal client's slowest answer, peak staged bytes and memory growth under a trickle flood."""
    token = register_and_login(host, port)  # the normal client's, and the flood's when it has one
    flood_token = token if with_token else ""
    boundary = "bench-boundary"
    form_head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file_id\"\r\n\r\nflood-file\r\n"
                 f"--{boundary}\r\nContent-Disposition: form-data; name=\"chunk_index\"\r\n\r\n0\r\n"
                 f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"c\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n").encode()
    length = len(form_head) + 5242908 + len(f"\r\n--{boundary}--\r\n")
    auth = f"Authorization: Bearer {flood_token}\r\n" if flood_token else ""
    head = (f"POST /files/upload_chunk HTTP/1.1\r\nHost: 127.0.0.1\r\n{auth}"
            f"Content-Type: multipart/form-data; boundary={boundary}\r\nContent-Length: {length}\r\n\r\n").encode()
    first = head + form_head + os.urandom(2**20 - len(form_head))
    stop = time.monotonic() + seconds
    counts = {"opened": 0, "connect failures": 0, "cut without answer": 0}
    answers = {}
    holding = [0]

    async def attacker(source):
        while time.monotonic() < stop:
            try:
                reader, writer = await asyncio.wait_for(
                    asyncio.open_connection(host, port, local_addr=(source, 0)), timeout=5)
            except (OSError, asyncio.TimeoutError):
                counts["connect failures"] += 1
                await asyncio.sleep(1)
                continue
            counts["opened"] += 1
            holding[0] += 1
            try:
                writer.write(first)
                await asyncio.wait_for(writer.drain(), timeout=15)
                while time.monotonic() < stop:
                    try:
                        data = await asyncio.wait_for(reader.read(256), timeout=min(15, max(0.1, stop - time.monotonic())))
                    except asyncio.TimeoutError:
                        writer.write(b"x")
                        await writer.drain()
                        continue
                    if data.startswith(b"HTTP/1.1 "):
                        status = data[9:12].decode()
                        answers[status] = answers.get(status, 0) + 1
                    else:
                        counts["cut without answer"] += 1
                    break
            except (OSError, asyncio.TimeoutError):
                counts["cut without answer"] += 1
            finally:
                holding[0] -= 1
                writer.close()
            await asyncio.sleep(1)

    async def flood():
        sources = [f"127.0.0.{2 + a}" for a in range(addresses)]
        await asyncio.gather(*(attacker(source) for source in sources for _ in range(per_address)))

    before = rss_mib(pid, "VmRSS")
    peak = {"rss": before, "staged": 0, "holding": 0}
    normal = {"answers": 0, "failures": 0, "slowest": 0.0}

    def watch():
        while time.monotonic() < stop:
            peak["rss"] = max(peak["rss"], rss_mib(pid, "VmRSS"))
            peak["staged"] = max(peak["staged"], staged_bytes(data_dir))
            peak["holding"] = max(peak["holding"], holding[0])
            time.sleep(0.1)

    def normal_client():
        time.sleep(2)  # the flood is connected by then
        while time.monotonic() < stop:
            ok, took = ask_me(host, port, token)
            normal["answers" if ok else "failures"] += 1
            normal["slowest"] = max(normal["slowest"], took)
            time.sleep(0.25)

    helpers = [threading.Thread(target=watch, daemon=True), threading.Thread(target=normal_client, daemon=True)]
    for t in helpers:
        t.start()
    asyncio.run(flood())
    for t in helpers:
        t.join()

    def verdict(ok):
        return "met" if ok else "MISSED"

    growth = peak["rss"] - before
    staged = peak["staged"] / 2**20
    slowest_ms = normal["slowest"] * 1000
    load = open("/proc/loadavg").read().split()[:3]
    print(f"trickle uploads ({'a live token' if with_token else 'no token'}), {addresses} addresses x {per_address} "
          f"connections for {seconds:.0f} s: {counts['opened']} connections opened, at most {peak['holding']} open at "
          f"once; answers {dict(sorted(answers.items()))}, {counts['cut without answer']} cut without answer, "
          f"{counts['connect failures']} connect failures")
    print(f"  normal client: {normal['answers']} answers, {normal['failures']} failures, slowest {slowest_ms:.0f} ms "
          f"(goal under 1000 ms: {verdict(normal['failures'] == 0 and slowest_ms < 1000)})")
    print(f"  staged chunk bytes: peak {staged:.1f} MiB (goal under 64 MiB: {verdict(staged < 64)})")
    print(f"  server memory: {before:.0f} MiB before, peak {peak['rss']:.0f} MiB, growth {growth:.0f} MiB "
          f"(goal under 192 MiB: {verdict(growth < 192)}); machine load now {' '.join(load)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("attack", choices=["slow-headers", "big-headers", "register-flood", "trickle-uploads"])
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--pid", type=int, help="the server's process id (big-headers, trickle-uploads)")
    parser.add_argument("--data-dir", help="the server's data folder (trickle-uploads)")
    parser.add_argument("--with-token", action="store_true", help="the trickle flood carries a live session token")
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
    elif args.attack == "trickle-uploads":
        # 16 client addresses x 64 connections (--connections: per address), bounded by --seconds.
        trickle_uploads(parsed.hostname, parsed.port, args.pid, args.data_dir, 16, args.connections or 64,
                        args.seconds, args.with_token)
    else:
        big_headers(parsed.hostname, parsed.port, args.connections or 4, 100, args.pid, args.seconds)


if __name__ == "__main__":
    main()
