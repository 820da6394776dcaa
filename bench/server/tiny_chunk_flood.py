#!/usr/bin/env python3
"""One account floods the server with 29-byte chunks, with what it costs the disk.

Keep-alive connections of one signed-in account each upload chunks of 29 bytes as fast as they are
answered (a new file id every 64 chunks) against a server started with a small --user-quota, while
another account keeps asking /api/auth/me. Prints the answers the flood got, the peak of the real
disk use of the data folder (allocated blocks of every file and folder, the database and its WAL
included) and the slowest /api/auth/me, each against its goal.
"""

import argparse
import http.client
import json
import multiprocessing
import os
import threading
import time
import urllib.parse
import uuid

from attacks import ask_me, gather_statuses, post_kept, registration_body

BOUNDARY = "tiny-chunk-boundary"


def sign_in(host, port, name):
    """A session token of a fresh account."""
    user_id = f"{name}-{os.getpid()}-{uuid.uuid4().hex[:8]}"
    password = "bench-password-1"
    conn = http.client.HTTPConnection(host, port, timeout=30)
    headers = {"Content-Type": "application/json"}
    conn.request("POST", "/api/auth/register", registration_body(user_id, password), headers)
    conn.getresponse().read()
    conn.request("POST", "/api/auth/login",
                 json.dumps({"user_id": user_id, "password": password, "is_new_device": False}), headers)
    answer = conn.getresponse()
    body = json.loads(answer.read() or b"{}")
    conn.close()
    if answer.status != 200:
        raise SystemExit(f"tiny chunk flood: could not sign in ({answer.status} {body})")
    return body["token"]


def chunk_form(file_id, index, chunk):
    return (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file_id\"\r\n\r\n{file_id}\r\n"
            f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"chunk_index\"\r\n\r\n{index}\r\n"
            f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"c\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode() + chunk + f"\r\n--{BOUNDARY}--\r\n".encode()


def flood(host, port, token, stop, results):
    """One keep-alive connection uploading 29-byte chunks until `stop`; puts its answer counts."""
    headers = {"Authorization": f"Bearer {token}", "Content-Type": f"multipart/form-data; boundary={BOUNDARY}"}
    statuses = {}
    conn = None
    sent = 0
    while time.time() < stop:
        file_id = f"tiny-{uuid.uuid4()}" if sent % 64 == 0 else file_id
        conn, status = post_kept(conn, host, port, None, "/files/upload_chunk",
                                 chunk_form(file_id, sent % 64, os.urandom(29)), headers)
        statuses[status] = statuses.get(status, 0) + 1
        sent += 1
    if conn is not None:
        conn.close()
    results.put(statuses)


def disk_use(folder):
    """Bytes of the blocks allocated to every file and folder under `folder`, and its chunk files."""
    used, chunk_files = 0, 0
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            try:
                used += os.lstat(os.path.join(root, name)).st_blocks * 512
            except OSError:
                pass
        chunk_files += sum(1 for name in files if name.endswith(".chunk"))
    return used, chunk_files


def tiny_chunk_flood(host, port, data_dir, connections, seconds, quota_mib):
    flood_token = sign_in(host, port, "tiny-flood")
    own_token = sign_in(host, port, "tiny-own")
    load_before = " ".join(open("/proc/loadavg").read().split()[:3])
    base_use, _ = disk_use(data_dir)

    stop = time.time() + seconds
    results = multiprocessing.Queue()
    flooders = [multiprocessing.Process(target=flood, args=(host, port, flood_token, stop, results))
                for _ in range(connections)]
    for p in flooders:
        p.start()

    peak = {"use": base_use, "chunks": 0}

    def watch():
        while time.time() < stop:
            use, chunks = disk_use(data_dir)
            peak["use"] = max(peak["use"], use)
            peak["chunks"] = max(peak["chunks"], chunks)
            time.sleep(0.5)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    times, failures = [], 0
    while time.time() < stop:
        ok, took = ask_me(host, port, own_token)
        failures += not ok
        times.append(took)
        time.sleep(0.1)
    statuses = gather_statuses(flooders, results)
    watcher.join()
    final_use, final_chunks = disk_use(data_dir)

    def verdict(ok):
        return "met" if ok else "MISSED"

    slowest = max(times) * 1000 if times else float("inf")
    median = sorted(times)[len(times) // 2] * 1000 if times else float("inf")
    load_after = " ".join(open("/proc/loadavg").read().split()[:3])
    answers = ", ".join(f"{status}: {count}" for status, count in sorted(statuses.items(), key=str))
    print(f"tiny chunk flood: one account, {connections} connections of 29-byte chunks for {seconds:.0f} s "
          f"against a {quota_mib} MiB quota got {answers}")
    print(f"  real disk of the data folder: {base_use / 2**20:.1f} MiB before, peak {peak['use'] / 2**20:.1f} MiB, "
          f"{final_use / 2**20:.1f} MiB after, {final_chunks} chunk files (peak {peak['chunks']}) "
          f"(goal at most about 12 MiB: {verdict(peak['use'] <= 12 * 2**20)}; past the quota 507: "
          f"{verdict(statuses.get(507, 0) > 0)})")
    print(f"  another account's /api/auth/me: {len(times)} asked, {failures} failures, median {median:.0f} ms, "
          f"slowest {slowest:.0f} ms (goal under 1000 ms: {verdict(failures == 0 and slowest < 1000)}); "
          f"machine load before {load_before}, after {load_after}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--data-dir", required=True, help="the server's data folder")
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--quota-mib", type=int, default=10, help="the --user-quota the server was started with")
    args = parser.parse_args()
    parsed = urllib.parse.urlsplit(args.base_url)
    if parsed.hostname not in ("127.0.0.1", "localhost"):
        parser.error("attacks run on loopback only")
    tiny_chunk_flood(parsed.hostname, parsed.port, args.data_dir, args.connections, args.seconds, args.quota_mib)


if __name__ == "__main__":
    main()
