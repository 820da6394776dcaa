#!/usr/bin/env python3
"""Server memory per chunk upload held open in the middle of its form, on loopback.

Four accounts, each on a client address of its own, open 16 chunk uploads apiece (64 in all, each
user's limit) whose bodies declare 1 MiB and stop after 31 text parts of 4,000-byte unused names
and 4 KiB values, so that each form is held by the server in the middle; with --with-fields the
last two of them are the route's own file_id and chunk_index, of 5,000 bytes each, past their
bound, so that the route keeps the most text it can. Prints the server's heap in use (glibc's
malloc_stats, read through gdb, when --server-log names the server's standard error) and its
anonymous memory, before, with the uploads held, and after they are closed, and the growth per
held upload.
"""

import argparse
import fcntl
import re
import shutil
import socket
import subprocess
import termios
import time
import urllib.parse

from attacks import connect, register_and_login

ACCOUNTS = 4
UPLOADS_PER_ACCOUNT = 16
PARTS = 31
NAME_BYTES = 4000
VALUE_BYTES = 4096
DECLARED_BODY = 2**20
BOUNDARY = "held-form"


def form_parts(with_fields):
    names = [f"x{n:02d}".ljust(NAME_BYTES, "n") for n in range(PARTS)]
    sizes = [VALUE_BYTES] * PARTS
    if with_fields:
        names[-2:] = ["file_id", "chunk_index"]
        sizes[-2:] = [5000, 5000]
    return b"".join(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n".encode() +
                    b"v" * size + b"\r\n" for name, size in zip(names, sizes))


def anonymous_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Anonymous:"):
                return int(line.split()[1])
    return 0


def heap_in_use_kib(pid, server_log):
    """KiB that the server's malloc has handed out and not had back, over all arenas and mmaps."""
    if not server_log or not shutil.which("gdb"):
        return None
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "call (void) malloc_stats()"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=False)
    with open(server_log, errors="replace") as log:
        totals = re.findall(r"Total \(incl\. mmap\):\s*system bytes\s*=\s*\d+\s*in use bytes\s*=\s*(\d+)", log.read())
    return int(totals[-1]) / 1024 if totals else None


def sample(pid, server_log):
    return {"heap": heap_in_use_kib(pid, server_log), "anon": anonymous_kib(pid)}


def unsent(sock):
    return int.from_bytes(fcntl.ioctl(sock, termios.TIOCOUTQ, b"\0" * 4), "little")


def held_form_memory(host, port, pid, server_log, with_fields):
    tokens = [register_and_login(host, port) for _ in range(ACCOUNTS)]
    time.sleep(1)
    before = sample(pid, server_log)

    body = form_parts(with_fields)
    socks = []
    for a, token in enumerate(tokens):
        for _ in range(UPLOADS_PER_ACCOUNT):
            sock = connect(host, port, f"127.0.0.{2 + a}")
            sock.sendall(f"POST /files/upload_chunk HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {token}\r\n"
                         f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
                         f"Content-Length: {DECLARED_BODY}\r\n\r\n".encode() + body)
            socks.append(sock)
    # Held once the server has read every byte sent and still answers none of them.
    deadline = time.monotonic() + 30
    while any(unsent(s) for s in socks) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(1)
    for s in socks:
        s.setblocking(False)
    ended = 0  # answered or closed by the server: not held
    for s in socks:
        try:
            s.recv(1, socket.MSG_PEEK)
            ended += 1
        except BlockingIOError:
            pass
    held = sample(pid, server_log)
    for s in socks:
        s.close()
    time.sleep(2)
    after = sample(pid, server_log)

    count = len(socks)
    shape = "the last two file_id and chunk_index of 5000 bytes" if with_fields else "all unused"
    print(f"{count} chunk uploads held open, each after {PARTS} parts of {NAME_BYTES}-byte names and "
          f"{VALUE_BYTES}-byte values, {shape} ({len(body)} body bytes of {DECLARED_BODY} declared); "
          f"{ended} of them answered or closed early")
    for key, label in (("heap", "heap in use"), ("anon", "anonymous memory")):
        if before[key] is None or held[key] is None:
            print(f"  {label}: not read (gdb or --server-log missing)")
            continue
        growth = held[key] - before[key]
        print(f"  {label}: {before[key]:.0f} KiB before, {held[key]:.0f} KiB held, {after[key]:.0f} KiB after "
              f"closing; {growth / count:.1f} KiB per held upload")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--pid", type=int, required=True, help="the server's process id")
    parser.add_argument("--server-log", help="the server's standard error, where malloc_stats writes")
    parser.add_argument("--with-fields", action="store_true", help="end the form with the route's two fields")
    args = parser.parse_args()
    parsed = urllib.parse.urlsplit(args.base_url)
    if parsed.hostname not in ("127.0.0.1", "localhost"):
        parser.error("runs on loopback only")
    held_form_memory(parsed.hostname, parsed.port, args.pid, args.server_log, args.with_fields)


if __name__ == "__main__":
    main()
