"""Request signatures, answer payload encryption and password hashing."""
import base64
import hashlib
import hmac
import json
import os

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# The client decrypts every payload with the same all-zero IV; a random IV
# would be safer, but this service has to produce what the client reads.
ZERO_IV = bytes(16)


def request_signature(method, path, t_text, secret):
    material = f"{method}{path}{t_text}{secret}".encode("utf-8")
    return hashlib.md5(material).hexdigest()


def _cipher(key):
    raw = key.encode("utf-8")
    if len(raw) != 16:
        raise ValueError("payload key must be 16 bytes")
    return Cipher(algorithms.AES(raw), modes.CBC(ZERO_IV))


def encrypt_text(text, key):
    padder = padding.PKCS7(128).padder()
    data = padder.update(text.encode("utf-8")) + padder.finalize()
    encryptor = _cipher(key).encryptor()
    return base64.b64encode(encryptor.update(data) + encryptor.finalize()).decode("ascii")


def encrypt_payload(value, key):
    return encrypt_text(json.dumps(value, ensure_ascii=False, separators=(",", ":")), key)


def decrypt_text(b64_text, key):
    data = base64.b64decode(b64_text, validate=True)
    decryptor = _cipher(key).decryptor()
    padded = decryptor.update(data) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return (unpadder.update(padded) + unpadder.finalize()).decode("utf-8", "replace")


def bad_padding_ciphertext(key):
    """Valid Base64 and whole blocks, but the plaintext ends in 0x11: no PKCS#7 pad."""
    block = b"not a payload!!" + b"\x11"
    encryptor = _cipher(key).encryptor()
    return base64.b64encode(encryptor.update(block) + encryptor.finalize()).decode("ascii")


def bad_length_ciphertext():
    """Valid Base64 of 20 bytes: not a whole number of AES blocks."""
    return base64.b64encode(b"twenty bytes of junk").decode("ascii")


# scrypt parameters: a real memory-hard hash, but cheap enough that test runs
# creating dozens of accounts stay fast on a small, busy machine. A production
# service would raise n.
_SCRYPT = {"n": 2 ** 12, "r": 8, "p": 1}


def hash_password(password):
    salt = os.urandom(16)
    digest = hashlib.scrypt(password.encode("utf-8"), salt=salt, dklen=32, **_SCRYPT)
    return {"alg": "scrypt", **_SCRYPT, "salt": salt.hex(), "hash": digest.hex()}


def check_password(password, record):
    if not record or record.get("alg") != "scrypt":
        return False
    digest = hashlib.scrypt(password.encode("utf-8"), salt=bytes.fromhex(record["salt"]),
                            dklen=32, n=record["n"], r=record["r"], p=record["p"])
    return hmac.compare_digest(digest.hex(), record["hash"])
