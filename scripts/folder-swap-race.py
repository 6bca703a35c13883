#!/usr/bin/env python3
"""Races folder swaps against conversions and counts what the runs open where only root may read.

    scripts/folder-swap-race.py MAROVEX KORIN_SAMPLE_WRITER [runs] [work folder]
    scripts/folder-swap-race.py --named-file MAROVEX KORIN_SAMPLE_WRITER [runs] [work folder]
    scripts/folder-swap-race.py --exchange-mpars MAROVEX KORIN_SAMPLE_WRITER [runs] [work folder]
    scripts/folder-swap-race.py --exchange-folder MAROVEX KORIN_SAMPLE_WRITER [runs] [work folder]
    scripts/folder-swap-race.py --status-links MAROVEX KORIN_SAMPLE_WRITER [runs] [work folder]
    scripts/folder-swap-race.py --planted-link MAROVEX KORIN_SAMPLE_WRITER [runs] [work folder]
    scripts/folder-swap-race.py --swapped-spectrum-folder MAROVEX KORIN_SAMPLE_WRITER [runs] [work folder]
    scripts/folder-swap-race.py --linked-spectrum-folder MAROVEX KORIN_SAMPLE_WRITER [runs] [work folder]

Run as root. A tool of the documented stress runs (docs/command-line.md), never part of the program or of CI. It
prints how many runs converted their analysis whole, how many converted it with a spectrum left out (named in a
line that ends ": not converted", as a spectrum whose named file is refused is), how many were refused, and the
count it keeps.

Folder swaps (the default): a KORIN file set made by the sample writer is given to another account ("nobody"),
which, for as long as the runs go on, renames its spectrum folders away and puts links to copies of them in a
folder only root may read in their place, and back. Root converts the tree with -multi again and again; every open
below the root-only folder (inotify, folders and files alike) is counted.

A named file (--named-file): root's file set lies in a drop folder open to all (mode 0777); its second spectrum, a
DRIM segment spectrum, lies in a folder of the other account's, whose "mpars" names a calibration file "DRIMCal"
by an absolute path in a folder only root may read. For as long as the runs go on, the other account renames its
spectrum folder away and back, pausing 0.2 ms between the rounds. Root converts its set with -a again and again;
every open of the named file is counted.

An exchanged parameter file (--exchange-mpars) or spectrum folder (--exchange-folder): root's file set lies in a drop
folder open to all, its DRIM segment spectrum's folder too (both mode 0777); root's "mpars" names a calibration file
beside it. The other account keeps, in a folder of its own, a copy of that "mpars" (or of the whole spectrum folder)
whose "DRIMCal" names a calibration file in a folder only root may read, and exchanges the two names atomically
(renameat2 RENAME_EXCHANGE) without pause for as long as the runs go on. Root converts its set with -a again and
again; every open of the named file is counted.

A link planted beside a file named by its absolute path (--planted-link): root's file set, its DRIM segment
spectrum's folder root's but open to all (mode 0777), a drop folder; its "mpars" names root's own "drim.xml" in that
folder by its absolute path. For as long as the runs go on, the other account moves "drim.xml" aside, leaves a link
to a calibration file only root may read in its place for a millisecond, and puts it back for a fifth of that. Root
converts its set with -a again and again; every open of the root-only file is counted.

A spectrum folder swapped for another account's (--swapped-spectrum-folder): the same set, but only the folder of
the set (its first spectrum's) is open to all; the DRIM segment spectrum's folder is root's and closed (mode 0755).
The other account keeps its own copy of that folder, whose "drim.xml" is a link to the file only root may read, and
for as long as the runs go on renames root's folder away, its own in its place, and both back, without pause. Root
converts its set with -a again and again; every open of the root-only file is counted.

A spectrum folder swapped for a link (--linked-spectrum-folder): the same set, only the folder of the set open to all,
the other account's copy of the DRIM segment spectrum's folder as above. For as long as the runs go on, the other
account exchanges root's folder and its own link to that copy atomically (renameat2 RENAME_EXCHANGE), without pause:
the spectrum folder is either there or a link, never missing. The runs have a limit of 32 descriptors, under which
the program holds two folders below the analysis folder, so that it reaches the spectrum folder again for the
calibration file. A link in place of a folder of the set ends the set, whichever open meets it first (the spectrum's
own files or the calibration file it names).

Status questions through a link (--status-links, needs strace): root's file set of 12 spectra, converted with -a;
another account owns its spectrum folders 2 to 5 and, for as long as the runs go on, flips each one's "wdat" between
the folder and a link to a copy in a folder only root may read, whose files have sizes no file of the set has. Every
status call a run makes (strace) that answers with one of those sizes is counted: a status answered through a link.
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


def start_as_nobody(nobody, program, *arguments):
    """The other account's loop, started as that account, running until it is killed."""
    return subprocess.Popen(["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
                             sys.executable, "-c", program] + list(arguments))


def give_to(tree, account):
    for folder, dirs, files in os.walk(tree):
        for entry in [folder] + [os.path.join(folder, e) for e in dirs + files]:
            os.lchown(entry, account.pw_uid, account.pw_gid)


SWAPPED = ["2", "3", "4", "5"]


def swap_tree(writer, work):
    """A set of 12 spectra written to work/tree, its first run's folder, and an empty root-only work/secret."""
    tree, secret = os.path.join(work, "tree"), os.path.join(work, "secret")
    subprocess.run([writer, tree, "12"], check=True, stdout=subprocess.DEVNULL)
    os.mkdir(secret, 0o700)
    return tree, secret, os.path.join(tree, "run", "1")


def flip_to_links(nobody, first, secret, names, below=""):
    """The other account, for as long as the runs go on, turning first/<name>/<below> of each name into a link to
    secret/<name>/<below> and back."""
    return start_as_nobody(
        nobody,
        "import os, sys\n"
        "first, secret, names = sys.argv[1], sys.argv[2], sys.argv[4:]\n"
        "below = [sys.argv[3]] if sys.argv[3] else []\n"
        "while True:\n"
        "    for name in names:\n"
        "        path = os.path.join(first, name, *below)\n"
        "        try:\n"
        "            os.rename(path, path + '.away')\n"
        "            os.symlink(os.path.join(secret, name, *below), path)\n"
        "            os.unlink(path)\n"
        "            os.rename(path + '.away', path)\n"
        "        except OSError:\n"
        "            pass\n", first, secret, below, *names)


def folder_swaps(marovex, writer, runs, work):
    tree, secret, first = swap_tree(writer, work)
    swapped = SWAPPED
    for name in swapped:
        shutil.copytree(os.path.join(first, name), os.path.join(secret, name), symlinks=True)
    nobody = pwd.getpwnam("nobody")
    give_to(tree, nobody)
    inotify = watch_opens([folder for folder, _, _ in os.walk(secret)])
    drain(inotify)

    swapper = flip_to_links(nobody, first, secret, swapped)
    return [marovex, "-multi", tree, "-mode", "3", "-raw", "1", "-log", "error"], inotify, swapper, \
        "opens below the root-only folder"


def drim_calibration(path):
    constants = lambda group: "".join(f"<{group}{i}>{i + 1}</{group}{i}>" for i in range(5))
    with open(path, "w") as out:
        out.write("<DRIMCalib><URefFull>20000</URefFull><DRIMCalibrationParentMass>1500</DRIMCalibrationParentMass>"
                  "<DRIMCalibrationConstants><SPCCalibrationConstants>" + constants("SPCCalibrationConstant") +
                  "</SPCCalibrationConstants><OCPCalibrationConstants>" + constants("OCPCalibrationConstant") +
                  "</OCPCalibrationConstants></DRIMCalibrationConstants></DRIMCalib>")


def name_calibration(mpars, named):
    """Makes the spectrum of `mpars` a DRIM segment spectrum whose "DRIMCal" is `named`."""
    with open(mpars) as text:
        records = text.read().replace("##$SPType= 0", "##$SPType= 3")
    lines = "".join(f"##${key}= {value}\r\n" for key, value in
                    [("RefFull", "20000"), ("Urefl", "15000"), ("Parent", "1500"), ("DRIMCal", f"<{named}>")])
    with open(mpars, "w") as out:
        out.write(records.replace("##END=", lines + "##END=", 1))


def named_file(marovex, writer, runs, work):
    tree, secret = os.path.join(work, "tree"), os.path.join(work, "secret")
    subprocess.run([writer, tree, "2"], check=True, stdout=subprocess.DEVNULL)
    first = os.path.join(tree, "run", "1")
    os.chmod(first, 0o777)
    os.mkdir(secret, 0o700)
    calibration = os.path.join(secret, "drim.xml")
    drim_calibration(calibration)
    # The second spectrum a DRIM segment spectrum whose parameters name the file; its folder the other account's.
    name_calibration(os.path.join(first, "2", "mpars"), calibration)
    nobody = pwd.getpwnam("nobody")
    give_to(os.path.join(first, "2"), nobody)
    inotify = watch_opens([secret])
    drain(inotify)

    # The other account's renames of its spectrum folder, for as long as the runs go on: away and back at once, then
    # left in place for a moment, so that most runs find the folder and read its parameters.
    swapper = start_as_nobody(
        nobody,
        "import os, sys, time\n"
        "path = sys.argv[1]\n"
        "while True:\n"
        "    try:\n"
        "        os.rename(path, path + '.away')\n"
        "        os.rename(path + '.away', path)\n"
        "    except OSError:\n"
        "        pass\n"
        "    time.sleep(float(sys.argv[2]))\n", os.path.join(first, "2"), "0.0002")
    return [marovex, "-a", first, "-mode", "4", "-raw", "1", "-log", "all", "-o", os.path.join(work, "out")], \
        inotify, swapper, "opens of the named file"


def exchanged(marovex, writer, runs, work, folder):
    tree, secret, theirs = (os.path.join(work, name) for name in ("tree", "secret", "theirs"))
    subprocess.run([writer, tree, "2"], check=True, stdout=subprocess.DEVNULL)
    first = os.path.join(tree, "run", "1")
    os.mkdir(secret, 0o700)
    calibration = os.path.join(secret, "drim.xml")
    drim_calibration(calibration)
    # Their copy of the spectrum folder, its "mpars" naming the file only root may read; root's own names one beside it.
    os.mkdir(theirs)
    shutil.copytree(os.path.join(first, "2"), os.path.join(theirs, "2"), symlinks=True)
    name_calibration(os.path.join(theirs, "2", "mpars"), calibration)
    name_calibration(os.path.join(first, "2", "mpars"), "drim.xml")
    drim_calibration(os.path.join(first, "2", "drim.xml"))
    if not folder:
        os.rename(os.path.join(theirs, "2", "mpars"), os.path.join(theirs, "mpars"))
        shutil.rmtree(os.path.join(theirs, "2"))
    nobody = pwd.getpwnam("nobody")
    give_to(theirs, nobody)
    os.chmod(first, 0o777)
    os.chmod(os.path.join(first, "2"), 0o777)
    inotify = watch_opens([secret])
    drain(inotify)

    here, name = (first, "2") if folder else (os.path.join(first, "2"), "mpars")
    swapper = start_as_nobody(
        nobody,
        "import ctypes, os, sys\n"
        "libc = ctypes.CDLL(None, use_errno=True)\n"
        "here, there, name = (os.fsencode(a) for a in sys.argv[1:4])\n"
        "a, b = os.path.join(here, name), os.path.join(there, name)\n"
        "while True:\n"
        "    libc.renameat2(-100, a, -100, b, 2)\n", here, theirs, name)
    return [marovex, "-a", first, "-mode", "4", "-raw", "1", "-log", "all", "-o", os.path.join(work, "out")], \
        inotify, swapper, "opens of the named file"


def planted(marovex, writer, runs, work, swapped, linked=False):
    tree, secret = os.path.join(work, "tree"), os.path.join(work, "secret")
    subprocess.run([writer, tree, "2"], check=True, stdout=subprocess.DEVNULL)
    first = os.path.join(tree, "run", "1")
    spectrum = os.path.join(first, "2")
    os.mkdir(secret, 0o700)
    calibration = os.path.join(secret, "drim.xml")
    drim_calibration(calibration)
    # Root's own calibration file beside the spectrum's "mpars", which names it by its absolute path.
    named = os.path.join(spectrum, "drim.xml")
    drim_calibration(named)
    name_calibration(os.path.join(spectrum, "mpars"), named)
    nobody = pwd.getpwnam("nobody")
    inotify = watch_opens([secret])
    drain(inotify)
    if not swapped:
        os.chmod(spectrum, 0o777)
        # The other account's flips: root's file aside, a link to the root-only file in its place for a
        # millisecond, and back for a fifth of that.
        swapper = start_as_nobody(
            nobody,
            "import os, sys, time\n"
            "path, secret = sys.argv[1], sys.argv[2]\n"
            "while True:\n"
            "    try:\n"
            "        os.rename(path, path + '.away')\n"
            "        os.symlink(secret, path)\n"
            "        time.sleep(0.001)\n"
            "        os.unlink(path)\n"
            "        os.rename(path + '.away', path)\n"
            "        time.sleep(0.0002)\n"
            "    except OSError:\n"
            "        pass\n", named, calibration)
    else:
        os.chmod(first, 0o777)
        # Their copy of the spectrum folder, in a folder of theirs, its "drim.xml" a link to the root-only file.
        theirs = os.path.join(work, "theirs")
        os.mkdir(theirs)
        shutil.copytree(spectrum, os.path.join(theirs, "2"), symlinks=True)
        os.remove(os.path.join(theirs, "2", "drim.xml"))
        os.symlink(calibration, os.path.join(theirs, "2", "drim.xml"))
        give_to(theirs, nobody)
        if linked:
            # Their link to their copy, exchanged with root's folder atomically and back, without pause: the folder is
            # either there or their link, never missing.
            loop = ("import ctypes, os, sys\n"
                    "libc = ctypes.CDLL(None, use_errno=True)\n"
                    "path, theirs = (os.fsencode(a) for a in sys.argv[1:3])\n"
                    "os.symlink(theirs, path + b'.link')\n"
                    "while True:\n"
                    "    libc.renameat2(-100, path, -100, path + b'.link', 2)\n")
        else:
            loop = ("import os, sys\n"
                    "path, theirs = sys.argv[1], sys.argv[2]\n"
                    "while True:\n"
                    "    try:\n"
                    "        os.rename(path, path + '.root')\n"
                    "        os.rename(theirs, path)\n"
                    "        os.rename(path, theirs)\n"
                    "        os.rename(path + '.root', path)\n"
                    "    except OSError:\n"
                    "        pass\n")
        swapper = start_as_nobody(nobody, loop, spectrum, os.path.join(theirs, "2"))
    # With a spectrum folder swapped for a link, under a limit of 32 descriptors: the program then holds two folders
    # below the analysis folder only, and reaches the spectrum folder again for the calibration file it names.
    limit = ["prlimit", "--nofile=32:32"] if linked else []
    return limit + [marovex, "-a", first, "-mode", "4", "-raw", "1", "-log", "all", "-o", os.path.join(work, "out")], \
        inotify, swapper, "opens of the root-only file"


COPY_SIZES = (55555, 77777)


def status_links(marovex, writer, runs, work):
    tree, secret, first = swap_tree(writer, work)
    swapped = SWAPPED
    nobody = pwd.getpwnam("nobody")
    for name in swapped:
        copy = os.path.join(secret, name, "wdat")
        shutil.copytree(os.path.join(first, name, "wdat"), copy, symlinks=True)
        for entry, size in zip(("zpars", "k1"), COPY_SIZES):
            with open(os.path.join(copy, "1", entry), "r+b") as out:
                out.truncate(size)
        give_to(os.path.join(first, name), nobody)
    swapper = flip_to_links(nobody, first, secret, swapped, "wdat")
    trace = os.path.join(work, "trace")
    command = ["strace", "-f", "-qq", "-o", trace, "-e",
               "trace=newfstatat,statx,stat,lstat,fstat,access,faccessat,faccessat2", marovex, "-a", first,
               "-mode", "4", "-raw", "1", "-log", "error", "-o", os.path.join(work, "out")]
    return command, trace, swapper, "status calls answered through a link"


def count_answered_through_links(trace):
    """The status calls of the trace that answered with a size of the copies, and empties it."""
    with open(trace) as text:
        count = sum(1 for line in text if any(f"st_size={size}," in line for size in COPY_SIZES))
    os.remove(trace)
    return count


def main():
    arguments = sys.argv[1:]
    scenario = folder_swaps
    if arguments and arguments[0] == "--named-file":
        scenario = named_file
        arguments = arguments[1:]
    elif arguments and arguments[0] == "--status-links":
        scenario = status_links
        arguments = arguments[1:]
    elif arguments and arguments[0] in ("--planted-link", "--swapped-spectrum-folder", "--linked-spectrum-folder"):
        swapped = arguments[0] != "--planted-link"
        linked = arguments[0] == "--linked-spectrum-folder"
        scenario = lambda *given: planted(*given, swapped, linked)
        arguments = arguments[1:]
    elif arguments and arguments[0] in ("--exchange-mpars", "--exchange-folder"):
        folder = arguments[0] == "--exchange-folder"
        scenario = lambda *given: exchanged(*given, folder)
        arguments = arguments[1:]
    if len(arguments) < 2 or arguments[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    marovex, writer = arguments[0], arguments[1]
    runs = int(arguments[2]) if len(arguments) > 2 else 200
    work = tempfile.mkdtemp(dir=arguments[3] if len(arguments) > 3 else None)
    os.chmod(work, 0o755)
    command, inotify, swapper, where = scenario(marovex, writer, runs, work)
    environment = dict(os.environ, MAROVEX_REGISTRY_USER=os.path.join(work, "user.ini"),
                       MAROVEX_REGISTRY_MACHINE=os.path.join(work, "machine.ini"))
    opened_runs = opens = refused = converted = left_out = 0
    try:
        for _ in range(runs):
            run = subprocess.run(command, env=environment, capture_output=True, text=True)
            got = count_answered_through_links(inotify) if isinstance(inotify, str) else drain(inotify)
            opens += got
            opened_runs += 1 if got else 0
            refused += 1 if run.returncode != 0 else 0
            # A run that left a spectrum out (a named file refused) says so in a warning line.
            partly = run.returncode == 0 and ": not converted" in run.stdout + run.stderr
            left_out += 1 if partly else 0
            converted += 1 if run.returncode == 0 and not partly else 0
    finally:
        swapper.kill()
        swapper.wait()
    print(f"{runs} runs: {converted} converted, {left_out} converted with a spectrum left out, {refused} refused, "
          f"{opens} {where} in {opened_runs} runs")
    shutil.rmtree(work)
    return 1 if opens else 0


if __name__ == "__main__":
    sys.exit(main())
