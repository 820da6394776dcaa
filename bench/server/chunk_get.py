#!/usr/bin/env python3
"""Speed of the chunk GET path as curl sees it: one 5 MiB chunk fetched again and again."""

import argparse
import os
import subprocess
import sys
import uuid

from load import ENCRYPTED_CHUNK, PLAIN_CHUNK, Connection, multipart, register_and_login


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--times", type=int, default=40)
    args = parser.parse_args()

    conn = Connection(args.base_url)
    user = f"get-{uuid.uuid4().hex[:8]}"
    token = register_and_login(conn, user, "get-password")
    auth = {"Authorization": f"Bearer {token}"}
    file_id = str(uuid.uuid4())
    kem = __import__("base64").b64encode(os.urandom(1088)).decode()
    body, content_type = multipart([("file_id", file_id, None), ("chunk_index", 0, None),
                                    ("file", os.urandom(ENCRYPTED_CHUNK), "get.bin.part.0")])
    status, _ = conn.request("POST", "/files/upload_chunk", body, {**auth, "Content-Type": content_type})
    body, content_type = multipart([("file_id", file_id, None), ("sender_id", user, None), ("receiver_id", user, None),
                                    ("total_chunks", 1, None), ("global_signature", kem, None),
                                    ("kem_ciphertext", kem, None), ("file_name", "get.bin", None),
                                    ("file_size", PLAIN_CHUNK, None)])
    status2, _ = conn.request("POST", "/files/finalize", body, {**auth, "Content-Type": content_type})
    if status != 200 or status2 != 200:
        sys.exit(f"setup failed: {status} {status2}")

    url = f"{args.base_url}/files/download/{file_id}/chunk/0"
    urls = [url] * args.times
    out = subprocess.run(["curl", "-s", "-H", f"Authorization: Bearer {token}", "-w", "%{speed_download}\n"]
                         + [arg for u in urls for arg in ("-o", "/dev/null", u)],
                         capture_output=True, text=True, check=True).stdout.split()
    speeds = sorted(float(s) for s in out)
    print(f"chunk GET from curl, {args.times} times on one connection: median {speeds[len(speeds) // 2] / 1e9:.1f} GB/s, "
          f"best {speeds[-1] / 1e9:.1f} GB/s")


if __name__ == "__main__":
    main()
