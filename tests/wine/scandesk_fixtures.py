#!/usr/bin/env python3
"""Makes the downloaded-engine fixtures of scandesk's Windows tests: the
tree's SCANENG.DLL signed with the desktop tests' own key (never the build's
trusted key), and a copy of it with one bit of the signed bytes changed.

usage: scandesk_fixtures.py SIGNPROG KEY.pem SCANENG.DLL OUTDIR
"""
import os
import subprocess
import sys


def main(signprog, key, engine, outdir):
    os.makedirs(outdir, exist_ok=True)
    signed = os.path.join(outdir, "scaneng-signed.dll")
    subprocess.run([sys.executable, signprog, "sign", key, engine, signed], check=True)
    data = bytearray(open(signed, "rb").read())
    unsigned_length = os.path.getsize(engine)
    data[unsigned_length // 2] ^= 0x01  # one bit of the signed bytes
    open(os.path.join(outdir, "scaneng-tampered.dll"), "wb").write(data)


if __name__ == "__main__":
    main(*sys.argv[1:])
