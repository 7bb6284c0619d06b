#!/usr/bin/env python3
"""FETCHUPD's pay-line road over a real Win32 serial port under Wine.

The prefix's COM1 is linked to one end of a pseudo-terminal; on the other
end this script plays the modem (OK to every AT command; once dialled, the
connect line and a login prompt; the login name checked) and hands the line
to lrzsz's sz, which sends the server's files. Meanwhile the Windows test
(updater_wine_test's ModemRoad tests) starts FETCHUPD.EXE, presses Line 900
and installs what arrived as a program's start does.

usage: modem_road_wine.py WINE_RUN TEST_EXE SERVER_DIR

The link COM1 had is put back afterwards. Ends with the Windows test's exit
status, or 1 when a session of the modem went wrong.
"""
import os
import pty
import select
import subprocess
import sys
import threading
import time
import tty

# The login name FETCHUPD sends when started without "/zorv1" or "/zorv3".
LOGIN = b"drvk0"


class Modem(threading.Thread):
    def __init__(self, master, server):
        super().__init__(daemon=True)
        self.master = master
        self.server = server
        self.stop = False
        self.sessions = []  # (dialled, login, sz status)
        self.failures = []

    def read_byte(self):
        while not self.stop:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if not ready:
                continue
            try:
                b = os.read(self.master, 1)
            except OSError:
                # No process has the terminal's other end open (yet).
                time.sleep(0.1)
                continue
            if b:
                return b
        return None

    def line(self):
        text = b""
        while True:
            b = self.read_byte()
            if b is None:
                return None
            if b == b"\r":
                return text
            text += b

    def run(self):
        while not self.stop:
            command = self.line()
            if command is None:
                return
            if b"ATDT" in command:
                dialled = command[command.index(b"ATDT") + 4:]
                time.sleep(1)
                os.write(self.master, b"CONNECT 19200\r\n\r\nzOrV update server\r\nlogin: ")
                login = self.line()
                if login is None:
                    return
                if login.strip() != LOGIN:
                    self.failures.append("login %r" % login)
                    continue
                sz = subprocess.run(["sz", "-q", "-b", "VIRSIG.DW_", "SCANENG.DW_"], stdin=self.master,
                                    stdout=self.master, stderr=subprocess.DEVNULL, cwd=self.server)
                self.sessions.append((dialled, login, sz.returncode))
                if sz.returncode != 0:
                    self.failures.append("sz ended with %d" % sz.returncode)
            elif b"AT" in command:
                os.write(self.master, b"\r\nOK\r\n")


def main(wine_run, test_exe, server):
    root = os.path.dirname(os.path.dirname(os.path.abspath(wine_run)))
    prefix = os.environ.get("AV_WINE_PREFIX", os.path.join(root, "build", "wineprefix"))
    subprocess.run([os.path.join(root, "tools", "wine-prefix")], check=True, stdout=subprocess.DEVNULL)
    master, slave = pty.openpty()
    tty.setraw(slave)
    link = os.path.join(prefix, "dosdevices", "com1")
    old = os.readlink(link) if os.path.islink(link) else None
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    modem = Modem(master, server)
    modem.start()
    try:
        rc = subprocess.run([wine_run, test_exe, "--gtest_also_run_disabled_tests",
                             "--gtest_filter=ModemRoad.*"]).returncode
    finally:
        modem.stop = True
        modem.join(5)
        os.remove(link)
        if old is not None:
            os.symlink(old, link)
    for dialled, login, status in modem.sessions:
        print("modem: dialled %s, login %s, sz %d" % (dialled.decode(), login.decode(), status))
    for failure in modem.failures:
        print("modem: " + failure, file=sys.stderr)
    if rc == 0 and (modem.failures or len(modem.sessions) < 2):
        print("modem: expected two good sessions", file=sys.stderr)
        return 1
    return rc


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
