#!/usr/bin/env python3
"""Makes the signature fixtures of the desktop's Windows tests from a real
DLL: a key pair of the tests' own (never the build's trusted key), and
copies of the DLL signed, unsigned, tampered, signed by another key, and
with a cut trailer.

usage: make_signed_fixtures.py SIGNPROG INPUT.DLL OUTDIR
"""
import os
import subprocess
import sys


def run(*args):
    subprocess.run([sys.executable, *args], check=True)


def main(signprog, dll, outdir):
    os.makedirs(outdir, exist_ok=True)
    key = os.path.join(outdir, "test-key.pem")
    other = os.path.join(outdir, "other-key.pem")
    run(signprog, "genkey", key)
    run(signprog, "genkey", other)
    pub = subprocess.run([sys.executable, signprog, "pubkey", key], check=True,
                         capture_output=True, text=True).stdout.strip()
    with open(os.path.join(outdir, "test-key.hex"), "w") as f:
        f.write(pub)

    data = open(dll, "rb").read()

    def out(name):
        return os.path.join(outdir, name)

    open(out("unsigned.dll"), "wb").write(data)
    run(signprog, "sign", key, dll, out("signed.dll"))
    run(signprog, "sign", other, dll, out("otherkey.dll"))
    signed = bytearray(open(out("signed.dll"), "rb").read())
    tampered = bytearray(signed)
    tampered[len(data) // 2] ^= 0x01  # one bit of the signed bytes
    open(out("tampered.dll"), "wb").write(tampered)
    open(out("cuttrailer.dll"), "wb").write(signed[:-1])
    badsig = bytearray(signed)
    badsig[-1] ^= 0x80  # one bit of the signature
    open(out("badsig.dll"), "wb").write(badsig)


if __name__ == "__main__":
    main(*sys.argv[1:])
