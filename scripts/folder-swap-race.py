#!/usr/bin/env python3
"""Races folder swaps against -multi runs and counts what the runs open outside the tree.

    scripts/folder-swap-race.py MAROVEX KORIN_SAMPLE_WRITER [runs] [work folder]

Run as root. A KORIN file set made by the sample writer is given to another account ("nobody"), which, for as long
as the runs go on, renames its spectrum folders away and puts links to copies of them in a folder only root may
read in their place, and back. Root converts the tree with -multi again and again; every open below the root-only
folder (inotify, folders and files alike) is counted. A tool of the documented stress run (docs/command-line.md),
never part of the program or of CI.
"""

import ctypes
import os
import pwd
import shutil
import struct
import subprocess
import sys
import tempfile

IN_OPEN = 0x20
IN_NONBLOCK = 0o4000


def watch_opens(folders):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(IN_NONBLOCK)
    for folder in folders:
        libc.inotify_add_watch(fd, folder.encode(), IN_OPEN)
    return fd


def drain(fd):
    count = 0
    while True:
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            return count
        at = 0
        while at < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, at)
            count += 1 if mask & IN_OPEN else 0
            at += 16 + length


def main():
    marovex, writer = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    work = tempfile.mkdtemp(dir=sys.argv[4] if len(sys.argv) > 4 else None)
    os.chmod(work, 0o755)
    tree, secret = os.path.join(work, "tree"), os.path.join(work, "secret")
    subprocess.run([writer, tree, "12"], check=True, stdout=subprocess.DEVNULL)
    first = os.path.join(tree, "run", "1")
    swapped = ["2", "3", "4", "5"]
    os.mkdir(secret, 0o700)
    for name in swapped:
        shutil.copytree(os.path.join(first, name), os.path.join(secret, name), symlinks=True)
    nobody = pwd.getpwnam("nobody")
    for folder, dirs, files in os.walk(tree):
        for entry in [folder] + [os.path.join(folder, e) for e in dirs + files]:
            os.lchown(entry, nobody.pw_uid, nobody.pw_gid)
    watched = [folder for folder, _, _ in os.walk(secret)]
    inotify = watch_opens(watched)
    drain(inotify)

    # The other account's swaps, for as long as the runs go on.
    swapper = subprocess.Popen(
        ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups", sys.executable, "-c",
         "import os, sys\n"
         "first, secret, names = sys.argv[1], sys.argv[2], sys.argv[3:]\n"
         "while True:\n"
         "    for name in names:\n"
         "        path = os.path.join(first, name)\n"
         "        try:\n"
         "            os.rename(path, path + '.away')\n"
         "            os.symlink(os.path.join(secret, name), path)\n"
         "            os.unlink(path)\n"
         "            os.rename(path + '.away', path)\n"
         "        except OSError:\n"
         "            pass\n", first, secret] + swapped)
    environment = dict(os.environ, MAROVEX_REGISTRY_USER=os.path.join(work, "user.ini"),
                       MAROVEX_REGISTRY_MACHINE=os.path.join(work, "machine.ini"))
    opened_runs = opens = refused = converted = 0
    try:
        for _ in range(runs):
            run = subprocess.run([marovex, "-multi", tree, "-mode", "3", "-raw", "1", "-log", "error"],
                                 env=environment, capture_output=True, text=True)
            got = drain(inotify)
            opens += got
            opened_runs += 1 if got else 0
            refused += 1 if run.returncode != 0 else 0
            converted += 1 if run.returncode == 0 else 0
    finally:
        swapper.kill()
        swapper.wait()
    print(f"{runs} runs: {converted} converted, {refused} refused (a swap met), "
          f"{opens} opens below the root-only folder in {opened_runs} runs")
    shutil.rmtree(work)
    return 1 if opens else 0


if __name__ == "__main__":
    sys.exit(main())
