#!/usr/bin/env python3
"""Load check of the transfer server: clients upload and download 5 MiB chunks at once.

Each client owns a sender account and sends one-chunk files to the next client's account:
upload the encrypted-size chunk (5,242,908 bytes), record the transfer, then fetch the chunk
back as the receiver and compare its SHA-256. At the end every inbox must list every file
sent to it. Prints chunks per second and any error; exits 1 on an error or a lost chunk.
"""

import argparse
import base64
import hashlib
import http.client
import json
import os
import sys
import threading
import time
import urllib.parse
import uuid

PLAIN_CHUNK = 5_242_880
ENCRYPTED_CHUNK = PLAIN_CHUNK + 28


class Connection:
    def __init__(self, base_url):
        parsed = urllib.parse.urlsplit(base_url)
        self.host, self.port = parsed.hostname, parsed.port
        self.conn = http.client.HTTPConnection(self.host, self.port, timeout=60)

    def request(self, method, path, body=None, headers=None):
        for attempt in range(2):
            try:
                self.conn.request(method, path, body=body, headers=headers or {})
                response = self.conn.getresponse()
                return response.status, response.read()
            except (http.client.HTTPException, ConnectionError):
                # A keep-alive connection the server closed: reconnect once.
                self.conn.close()
                self.conn = http.client.HTTPConnection(self.host, self.port, timeout=60)
                if attempt:
                    raise


def multipart(fields):
    boundary = "----tessavane-load-" + uuid.uuid4().hex
    parts = []
    for name, value, filename in fields:
        disposition = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
        parts.append(f"--{boundary}\r\nContent-Disposition: {disposition}\r\n\r\n".encode())
        parts.append(value if isinstance(value, bytes) else str(value).encode())
        parts.append(b"\r\n")
    parts.append(f"--{boundary}--\r\n".encode())
    return b"".join(parts), f"multipart/form-data; boundary={boundary}"


def register_and_login(conn, user_id, password):
    body = {
        "user_id": user_id,
        "password": password,
        "kem_public_key": base64.b64encode(os.urandom(1184)).decode(),
        "dsa_public_key": base64.b64encode(os.urandom(1952)).decode(),
        "asym_priv_encrypted": base64.b64encode(os.urandom(6464)).decode(),
        "password_box_salt": base64.b64encode(os.urandom(16)).decode(),
        "mk_encrypted_by_password": base64.b64encode(os.urandom(60)).decode(),
    }
    headers = {"Content-Type": "application/json"}
    status, answer = conn.request("POST", "/api/auth/register", json.dumps(body), headers)
    if status != 200:
        raise RuntimeError(f"register {user_id}: {status} {answer[:200]!r}")
    status, answer = conn.request("POST", "/api/auth/login", json.dumps({"user_id": user_id, "password": password}), headers)
    if status != 200:
        raise RuntimeError(f"login {user_id}: {status} {answer[:200]!r}")
    return json.loads(answer)["token"]


class Client(threading.Thread):
    def __init__(self, base_url, me, token, peer, peer_token, deadline, stats):
        super().__init__(daemon=True)
        self.base_url, self.me, self.token = base_url, me, token
        self.peer, self.peer_token = peer, peer_token
        self.deadline, self.stats = deadline, stats
        self.sent_ids = []

    def run(self):
        conn = Connection(self.base_url)
        chunk = bytearray(os.urandom(ENCRYPTED_CHUNK))
        kem = base64.b64encode(os.urandom(1088)).decode()
        auth = {"Authorization": f"Bearer {self.token}"}
        peer_auth = {"Authorization": f"Bearer {self.peer_token}"}
        try:
            while time.monotonic() < self.deadline:
                chunk[:16] = os.urandom(16)  # every file gets different bytes
                digest = hashlib.sha256(chunk).digest()
                file_id = str(uuid.uuid4())

                body, content_type = multipart([("file_id", file_id, None), ("chunk_index", 0, None),
                                                ("file", bytes(chunk), "load.bin.part.0")])
                began = time.monotonic()
                status, answer = conn.request("POST", "/files/upload_chunk", body, {**auth, "Content-Type": content_type})
                self.check("upload", status, answer)
                self.stats.add("uploads", time.monotonic() - began)

                body, content_type = multipart([("file_id", file_id, None), ("sender_id", self.me, None),
                                                ("receiver_id", self.peer, None), ("total_chunks", 1, None),
                                                ("global_signature", kem, None), ("kem_ciphertext", kem, None),
                                                ("file_name", "load.bin", None), ("file_size", PLAIN_CHUNK, None)])
                status, answer = conn.request("POST", "/files/finalize", body, {**auth, "Content-Type": content_type})
                self.check("record", status, answer)
                self.sent_ids.append(file_id)

                began = time.monotonic()
                status, answer = conn.request("GET", f"/files/download/{file_id}/chunk/0", None, peer_auth)
                self.check("download", status, answer)
                download_seconds = time.monotonic() - began
                if hashlib.sha256(answer).digest() != digest:
                    self.stats.error(f"{self.me}: chunk of {file_id} came back changed")
                self.stats.add("downloads", download_seconds)
        except Exception as error:  # noqa: BLE001 - every failure is a finding of the run
            self.stats.error(f"{self.me}: {error}")

    def check(self, what, status, answer):
        if status != 200:
            raise RuntimeError(f"{what} answered {status}: {answer[:200]!r}")


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {"uploads": 0, "downloads": 0}
        self.busy = {"uploads": 0.0, "downloads": 0.0}  # seconds spent in each kind, summed over clients
        self.errors = []

    def add(self, name, seconds):
        with self.lock:
            self.counts[name] += 1
            self.busy[name] += seconds

    def throughput(self, name, clients):
        """MiB/s of one kind with all clients at it at once: bytes over the mean time a client spent on it."""
        busy = self.busy[name] / clients
        return self.counts[name] * ENCRYPTED_CHUNK / busy / 2**20 if busy else 0.0

    def error(self, text):
        with self.lock:
            self.errors.append(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base-url", default="http://127.0.0.1:8787")
    parser.add_argument("--clients", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()

    setup = Connection(args.base_url)
    run_id = uuid.uuid4().hex[:8]
    users = [f"load-{run_id}-{i}" for i in range(args.clients)]
    tokens = [register_and_login(setup, user, "load-password") for user in users]

    stats = Stats()
    start = time.monotonic()
    deadline = start + args.seconds
    clients = [Client(args.base_url, users[i], tokens[i], users[(i + 1) % len(users)], tokens[(i + 1) % len(users)],
                      deadline, stats) for i in range(args.clients)]
    for client in clients:
        client.start()
    for client in clients:
        client.join()
    elapsed = time.monotonic() - start

    # Every recorded transfer must be listed in its receiver's inbox.
    lost = 0
    for i, client in enumerate(clients):
        receiver = (i + 1) % len(users)
        status, answer = setup.request("GET", f"/files/list/{users[receiver]}?page=1&size=1",
                                       None, {"Authorization": f"Bearer {tokens[receiver]}"})
        listed = json.loads(answer).get("total", 0) if status == 200 else 0
        lost += max(0, len(client.sent_ids) - listed)

    chunks = stats.counts["uploads"] + stats.counts["downloads"]
    print(f"clients: {args.clients}, seconds: {elapsed:.1f}")
    print(f"uploads: {stats.counts['uploads']}, downloads: {stats.counts['downloads']}, "
          f"chunks per second: {chunks / elapsed:.1f} ({chunks * ENCRYPTED_CHUNK / elapsed / 2**20:.0f} MiB/s)")
    print(f"upload: {stats.throughput('uploads', args.clients):.0f} MiB/s, "
          f"download: {stats.throughput('downloads', args.clients):.0f} MiB/s (all {args.clients} clients at it)")
    print(f"errors: {len(stats.errors)}, lost chunks: {lost}")
    for error in stats.errors[:10]:
        print("  " + error)
    return 1 if stats.errors or lost else 0


if __name__ == "__main__":
    sys.exit(main())
