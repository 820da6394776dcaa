#!/usr/bin/env python3
"""Writes crypto_vectors.json: sealed chunks and PBKDF2 answers that the native core and the front
end both check, made here by an implementation independent of either (pyca/cryptography).

Deterministic: keys, IVs and plaintexts are derived from fixed labels, so rerunning gives the same
file. Run: python3 tests/vectors/generate_crypto_vectors.py
"""
import base64
import hashlib
import json
import pathlib

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def filler(label: str, size: int) -> bytes:
    out = b""
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{label}/{counter}".encode()).digest()
        counter += 1
    return out[:size]


def aad(form: str, file_id: str, index: int) -> bytes:
    separator = "_" if form == "chunk" else ":chunk:"
    return f"{file_id}{separator}{index}".encode("utf-8")


def seal(key: bytes, iv: bytes, file_id: str, index: int, form: str, plaintext: bytes) -> bytes:
    return iv + AESGCM(key).encrypt(iv, plaintext, aad(form, file_id, index))


def flip(data: bytes, offset: int) -> bytes:
    changed = bytearray(data)
    changed[offset] ^= 0x01
    return bytes(changed)


KEY = bytes(range(32))
OTHER_KEY = filler("other key", 32)
FILE_ID = "3f2b8c1e-7d4a-4e59-9b61-0c8d2a7e5f13"


def chunk(name, file_id, index, form, plaintext, key=KEY, sealed=None, valid=True):
    if sealed is None:
        sealed = seal(key, filler(name + "/iv", 12), file_id, index, form, plaintext)
    return {
        "name": name,
        "key_hex": key.hex(),
        "file_id": file_id,
        "index": index,
        "aad_form": form,
        "plaintext_hex": plaintext.hex(),
        "chunk_hex": sealed.hex(),
        "valid": valid,
    }


def chunks():
    text = b"Tessavane shared vector plaintext"
    medium = filler("medium plaintext", 1000)
    sealed_first = seal(KEY, filler("tamper/iv", 12), FILE_ID, 5, "chunk", medium)
    return [
        chunk("chunk form, short text", FILE_ID, 0, "chunk", text),
        chunk("legacy form, same text", FILE_ID, 0, "legacy", text),
        chunk("chunk form, empty plaintext", FILE_ID, 7, "chunk", b""),
        chunk("legacy form, empty plaintext", FILE_ID, 7, "legacy", b""),
        chunk("chunk form, 1000 bytes", FILE_ID, 12, "chunk", medium),
        chunk("chunk form, largest index", FILE_ID, 4294967295, "chunk", medium[:100]),
        chunk("legacy form, largest index", FILE_ID, 4294967295, "legacy", medium[:100]),
        chunk("chunk form, file id with separators", "a_b:chunk:1", 3, "chunk", text),
        chunk("legacy form, non-ASCII file id", "文件-ü", 1, "legacy", text, key=OTHER_KEY),
        chunk("tampered tag", FILE_ID, 5, "chunk", medium, sealed=flip(sealed_first, len(sealed_first) - 1), valid=False),
        chunk("tampered ciphertext", FILE_ID, 5, "chunk", medium, sealed=flip(sealed_first, 12 + 500), valid=False),
        chunk("tampered IV", FILE_ID, 5, "chunk", medium, sealed=flip(sealed_first, 0), valid=False),
        chunk("presented with another index", FILE_ID, 6, "chunk", medium, sealed=sealed_first, valid=False),
        chunk("presented with another file id", FILE_ID.upper(), 5, "chunk", medium, sealed=sealed_first, valid=False),
        chunk("presented with another key", FILE_ID, 5, "chunk", medium, key=OTHER_KEY, sealed=sealed_first, valid=False),
    ]


def pbkdf2(password: bytes, salt: bytes, iterations: int):
    dk = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=iterations).derive(password)
    b64 = lambda b: base64.b64encode(b).decode("ascii")
    return {"password_b64": b64(password), "salt_b64": b64(salt), "iterations": iterations, "dk_b64": b64(dk)}


def pbkdf2_vectors():
    return [
        pbkdf2(b"passwd", b"salt", 1),  # RFC 7914 section 11, first 32 bytes
        pbkdf2(b"Password", b"NaCl", 80000),  # RFC 7914 section 11, first 32 bytes
        pbkdf2(b"", b"", 1),
        pbkdf2("pässwörd 密码".encode("utf-8"), filler("salt 16", 16), 100000),
        pbkdf2(b"p" * 64, filler("salt 64", 16), 1000),
        pbkdf2(b"q" * 65, filler("salt 65", 16), 1000),
        pbkdf2(bytes([0xFF, 0x00, 0x80]), filler("salt binary", 16), 2),
        pbkdf2(b"correct horse battery staple", filler("salt vault", 16), 150000),
    ]


def main():
    document = {"chunks": chunks(), "pbkdf2": pbkdf2_vectors()}
    target = pathlib.Path(__file__).with_name("crypto_vectors.json")
    target.write_text(json.dumps(document, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
