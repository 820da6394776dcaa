#!/usr/bin/env python3
"""Floods that spend one account's budgets, on loopback, with what they leave for everyone else.

login-flood: one client address posts one account's right password on 16 connections while
another person logs in from another address ten times; prints what the flood got and how many
of the other logins were answered 200 within 1 s (goal: at least 9 of 10).
slow-relay: a mail relay that takes 100 ms a message and writes how many it took to a file;
runs until killed (start it before the server, whose --smtp-url then names it).
bind-flood: one account without a bound address asks for binding codes to ever new addresses on
16 connections while other people ask for registration codes from their own addresses; prints
what the flood got, the mails the relay took, and how many of the other codes were refused
(goal: none).
"""

import argparse
import asyncio
import http.client
import json
import multiprocessing
import os
import threading
import time
import urllib.parse

from attacks import post_kept, registration_body

JSON_HEADERS = {"Content-Type": "application/json", "Host": "127.0.0.1"}


def post(host, port, path, body, source="127.0.0.1", token=""):
    """One request on a connection of its own: (status, answer, seconds taken)."""
    headers = dict(JSON_HEADERS)
    if token:
        headers["Authorization"] = f"Bearer {token}"
    began = time.monotonic()
    conn = http.client.HTTPConnection(host, port, timeout=30, source_address=(source, 0))
    try:
        conn.request("POST", path, json.dumps(body), headers)
        response = conn.getresponse()
        answer = response.read()
        status = response.status
    except (OSError, http.client.HTTPException):
        status, answer = "error", b""
    finally:
        conn.close()
    try:
        parsed = json.loads(answer or b"{}")
    except ValueError:
        parsed = {}
    return status, parsed, time.monotonic() - began


def new_account(host, port, source):
    """(user id, password, session token) of a fresh account registered from `source`."""
    user_id = f"budget{os.getpid()}x{time.monotonic_ns() % 10**12}"
    password = "bench password"
    status, answer, _ = post(host, port, "/api/auth/register", json.loads(registration_body(user_id, password)),
                             source)
    if status != 200:
        raise SystemExit(f"could not register from {source}: {status} {answer}")
    status, answer, _ = post(host, port, "/api/auth/login", {"user_id": user_id, "password": password}, source)
    if status != 200:
        raise SystemExit(f"could not log in from {source}: {status} {answer}")
    return user_id, password, answer["token"]


def flood_request(kind, number, sent):
    """The flood's next request: ("login", user id, password) or ("bind", token) gives its kind."""
    if kind[0] == "login":
        return "/api/auth/login", {"user_id": kind[1], "password": kind[2]}, JSON_HEADERS
    headers = dict(JSON_HEADERS, Authorization=f"Bearer {kind[1]}")
    return ("/api/auth/me/send-bind-email-code",
            {"email": f"flood{os.getpid()}-{number}-{sent}@bench.example"}, headers)


def flood(host, port, source, connections, stop, results, kind):
    """`connections` keep-alive connections from `source` send requests of `kind` until `stop`."""
    statuses = {}
    lock = threading.Lock()

    def run(number):
        conn = None
        sent = 0
        while time.time() < stop:
            sent += 1
            path, body, headers = flood_request(kind, number, sent)
            conn, status = post_kept(conn, host, port, source, path, json.dumps(body), headers)
            with lock:
                statuses[status] = statuses.get(status, 0) + 1
        if conn is not None:
            conn.close()

    threads = [threading.Thread(target=run, args=(n,), daemon=True) for n in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    results.put(statuses)


def start_flood(host, port, source, connections, seconds, kind):
    stop = time.time() + seconds
    results = multiprocessing.Queue()
    process = multiprocessing.Process(target=flood, args=(host, port, source, connections, stop, results, kind))
    process.start()
    return process, results


def finish_flood(process, results):
    statuses = results.get(timeout=120)
    process.join(timeout=10)
    return ", ".join(f"{status}: {count}" for status, count in sorted(statuses.items(), key=str))


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def login_flood(host, port, connections, seconds):
    flood_id, flood_password, _ = new_account(host, port, "127.0.0.2")
    other_id, other_password, _ = new_account(host, port, "127.0.0.3")
    # One process for the flood, so that the other person's logins below measure the server
    # and not this interpreter's lock.
    process, results = start_flood(host, port, "127.0.0.2", connections, seconds,
                                   ("login", flood_id, flood_password))
    time.sleep(min(2, seconds / 4))
    statuses, in_time, slowest = {}, 0, 0.0
    gap = max(0.1, (seconds - 4) / 10)
    for _ in range(10):
        status, _, taken = post(host, port, "/api/auth/login", {"user_id": other_id, "password": other_password},
                                "127.0.0.3")
        statuses[status] = statuses.get(status, 0) + 1
        in_time += status == 200 and taken < 1
        slowest = max(slowest, taken)
        time.sleep(gap)
    flood_text = finish_flood(process, results)
    other_text = ", ".join(f"{status}: {count}" for status, count in sorted(statuses.items(), key=str))
    verdict = "met" if in_time >= 9 else "MISSED"
    print(f"login flood: one account's right password from one address on {connections} connections for "
          f"{seconds:.0f} s got {flood_text}")
    print(f"  another person's logins from another address: {other_text}; {in_time} of 10 answered 200 within 1 s, "
          f"slowest {slowest * 1000:.0f} ms (goal at least 9 of 10: {verdict}); machine load {load()}")


async def relay_session(reader, writer, delay, taken, count_file):
    writer.write(b"220 bench relay\r\n")
    try:
        while True:
            line = await reader.readline()
            if not line:
                break
            verb = line[:4].upper()
            if verb in (b"EHLO", b"HELO"):
                writer.write(b"250 bench relay\r\n")
            elif verb == b"DATA":
                writer.write(b"354 go on\r\n")
                await writer.drain()
                while (await reader.readline()) not in (b".\r\n", b""):
                    pass
                await asyncio.sleep(delay)
                taken[0] += 1
                with open(count_file + ".tmp", "w") as out:
                    out.write(str(taken[0]))
                os.replace(count_file + ".tmp", count_file)
                writer.write(b"250 taken\r\n")
            elif verb == b"QUIT":
                writer.write(b"221 bye\r\n")
                break
            else:
                writer.write(b"250 ok\r\n")
            await writer.drain()
    except OSError:
        pass
    finally:
        writer.close()


def slow_relay(port_file, count_file, delay):
    taken = [0]
    with open(count_file, "w") as out:
        out.write("0")

    async def serve():
        server = await asyncio.start_server(
            lambda r, w: relay_session(r, w, delay, taken, count_file), "127.0.0.1", 0)
        with open(port_file + ".tmp", "w") as out:
            out.write(str(server.sockets[0].getsockname()[1]))
        os.replace(port_file + ".tmp", port_file)
        async with server:
            await server.serve_forever()

    asyncio.run(serve())


def relay_count(count_file):
    try:
        with open(count_file) as count:
            return int(count.read() or 0)
    except (OSError, ValueError):
        return 0


def bind_flood(host, port, connections, seconds, count_file):
    _, _, token = new_account(host, port, "127.0.0.2")
    before = relay_count(count_file)
    process, results = start_flood(host, port, "127.0.0.2", connections, seconds, ("bind", token))
    time.sleep(min(2, seconds / 4))
    # Other people ask for registration codes, each from an address of their own.
    statuses = {}
    gap = max(0.1, (seconds - 4) / 24)
    for i in range(24):
        status, _, _ = post(host, port, "/api/auth/send-code", {"email": f"person{i}-{os.getpid()}@bench.example"},
                            f"127.0.1.{10 + i}")
        statuses[status] = statuses.get(status, 0) + 1
        time.sleep(gap)
    flood_text = finish_flood(process, results)
    other_text = ", ".join(f"{status}: {count}" for status, count in sorted(statuses.items(), key=str))
    refused = 24 - statuses.get(200, 0)
    verdict = "met" if refused == 0 else "MISSED"
    print(f"bind-code flood: one account on {connections} connections for {seconds:.0f} s got {flood_text}; "
          f"the relay (100 ms a message) took {relay_count(count_file) - before} mails by then")
    print(f"  other people's registration codes: {other_text} ({refused} of 24 refused, goal none: {verdict}); "
          f"machine load {load()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("attack", choices=["login-flood", "slow-relay", "bind-flood"])
    parser.add_argument("--base-url")
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--port-file", help="slow-relay: where its port is written")
    parser.add_argument("--count-file", help="slow-relay, bind-flood: the relay's count of mails taken")
    parser.add_argument("--delay", type=float, default=0.1, help="slow-relay: seconds a message")
    args = parser.parse_args()
    if args.attack == "slow-relay":
        slow_relay(args.port_file, args.count_file, args.delay)
        return
    parsed = urllib.parse.urlsplit(args.base_url or "")
    if parsed.hostname not in ("127.0.0.1", "localhost"):
        parser.error("floods run on loopback only")
    if args.attack == "login-flood":
        login_flood(parsed.hostname, parsed.port, args.connections, args.seconds)
    else:
        bind_flood(parsed.hostname, parsed.port, args.connections, args.seconds, args.count_file)


if __name__ == "__main__":
    main()
