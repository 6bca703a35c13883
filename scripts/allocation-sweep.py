#!/usr/bin/env python3
"""Runs a whole conversion short of memory or threads, run after run, and sorts the runs by how they end.

    scripts/allocation-sweep.py MAROVEX SAMPLE_WRITER SHIM [options]
    scripts/allocation-sweep.py MAROVEX SAMPLE_WRITER --no-threads [--account NAME] [options]
    scripts/allocation-sweep.py MAROVEX SAMPLE_WRITER --address-space FROM:TO:STEP [options]
    scripts/allocation-sweep.py --self-check

SHIM is the preloaded library of the build (build/bench/libmarovex_allocation_failure.so). SAMPLE_WRITER writes the
set of the family that --family names:

  korin          korin_sample_writer: a KORIN file set of --spectra TOF spectra (4) in the "paths" layout, of
                 --points points each (the writer's 2,000; 2 spectra of --points 200000 are the long set); with
                 --drim its last spectrum becomes a DRIM segment spectrum whose "DRIMCal" names a calibration
                 document beside its "mpars"
  korin-vlqcal   the same, every spectrum keeping the text of its calibration ("VLQCal", --calibration-text of
                 the writer), as the KORIN writer of the data-access layer stores them (2 spectra of 100 points)
  tqf            tqf_sample_writer: a TQF analysis of --spectra spectra of --points profile points (20 x 200;
                 2 x 200000 the long set)
  zek            zek_sample_writer: its sample analysis, or with --spectra and --points the larger one of that size

The set lies in a folder "set" of a root. The program converts it (-a, or with --multi the root: -multi ROOT) once
as it is, into an empty folder, and once more over an earlier output planted where its documents go (every file of
the first run, each holding a text of its own); then once for each condition of the sweep, each run over the same
planted earlier output, under --timeout seconds and, with --nofile N, under a limit of N descriptors (soft and
hard, set by prlimit for the program alone). The documents go into an output folder (-o), or, under -mode 100 and
with --multi, beside each analysis: then every run converts a copy of the root of its own, and what is judged is
that copy, the set's own files included. The conditions:

  (default)        one allocation fails: for every allocation N of the healthy run's count (--first, --last,
                   --step choose some) the N-th allocation returns nothing (MAROVEX_FAIL_ALLOCATION=N of SHIM)
  --staying        a shortage that stays: for each N chosen so, every allocation from the N-th on returns nothing
                   (MAROVEX_FAIL_ALLOCATIONS_FROM=N); the program may then be unable even to print its line
  --no-threads     no thread from the system: one run as another account (--account, nobody) under a limit of one
                   process (prlimit --nproc=1, which fails every thread creation with EAGAIN; the limit does not
                   hold for root, hence the account), without SHIM. The healthy runs run as that account too, with
                   its threads; its home is a folder of the work folder, and the set and the output folders are
                   handed to it. The sweep's own work folder is opened to it (0711); a --work folder of the caller
                   is left as it is and must be one it may reach (the sweep checks). Needs root.
  --address-space  a ladder of address-space limits: one run under each limit FROM, FROM+STEP, ... TO MiB
                   (RLIMIT_AS, soft and hard, set by prlimit for the program alone), without SHIM; where a limit
                   falls moves with the threads the program starts (the processors it may use)

Each --mode given (a list: --mode 0,2,4,100) is swept in turn. A run ends:

  status 0, whole                    its documents are those of the healthy run (completion times aside; a path of
                                     the run's own folder and the checksum of an mzXML document that verifies
                                     aside where the documents lie beside the analysis), file by file (a CSV set
                                     compared file by file), and no other file is there
  error line, earlier output kept    a status other than 0, an error line, and the output as it was before the
                                     run: the earlier output as planted, no temporary file left; where -mode 100
                                     had put the documents before the failed one in place (the line naming those
                                     written), or --multi the documents of other analyses, those are the healthy
                                     run's

or with a fault, each counted and listed with the conditions that reach it (its status and last lines shown): a
signal, a timeout (a hang), status 0 with a document that differs or a file more (a temporary left), a status
without a line (the program's lines say "error"; what a library prints as it ends the program, libgomp's "Thread
creation failed" or "Out of memory allocating ...", is none), with or without a temporary left, an error line with a
temporary left, with the healthy run's documents in place of the earlier ones (the run had put them all in place
and failed after), with documents in place other than its line says (-mode 100) or out of turn (a later document
before an earlier one, part of a CSV set), or with the earlier output changed otherwise (a file of the set
included). Without a thread, the only end that is no fault is "status 0, whole": a thread the system refuses
costs nothing. The exit status is 1 when any run ended with a fault, 0 otherwise.

Options: --family F (korin), --spectra N, --points N, --mode M[,M...] (0), --raw R (1; "none" leaves -raw out),
--drim, --multi, --nofile N (none), --staying, --no-threads, --account NAME (nobody), --address-space
FROM:TO:STEP, --jobs J (4), --first N, --last N, --step N, --work FOLDER (a new temporary folder, removed at the
end; a folder given must be new, empty or one an earlier sweep used, whose folders then go: the sweep marks it with
a file ".allocation-sweep", and refuses a folder holding anything it did not make), --timeout S (60), --list K (the
runs whose last lines are shown per fault, 5; every run of a fault is named). --self-check runs the sorting against
a stand-in program that ends each way, under each condition (the runs as another account only as root, in a folder
below /tmp where the temporary folder is one that account may not enter), and checks which --work folders are
taken; it says whether each run was sorted where it belongs. A tool of the documented sweeps (docs/performance.md),
never part of the program or of CI.
"""

import argparse
import concurrent.futures
import hashlib
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DRIM_DOCUMENT = (
    "<DRIMCalib><URefFull>20000</URefFull><DRIMCalibrationParentMass>1500</DRIMCalibrationParentMass>"
    "<DRIMCalibrationConstants><SPCCalibrationConstants>"
    + "".join("<SPCCalibrationConstant%d>%d</SPCCalibrationConstant%d>" % (i, i + 1, i) for i in range(5))
    + "</SPCCalibrationConstants><OCPCalibrationConstants>"
    + "".join("<OCPCalibrationConstant%d>%d</OCPCalibrationConstant%d>" % (i, i + 6, i) for i in range(5))
    + "</OCPCalibrationConstants></DRIMCalibrationConstants></DRIMCalib>"
)

# The set of each family when --spectra and --points are not given (None: the writer's own).
FAMILIES = {
    "korin": (4, None),
    "korin-vlqcal": (2, 100),
    "tqf": (20, 200),
    "zek": (None, None),
}

WHOLE = "status 0, whole"
KEPT = "error line, earlier output kept"

# The variables of the shim and of the settings stores that the program meets only as the sweep sets them.
SHIM_VARIABLES = ("LD_PRELOAD", "MAROVEX_FAIL_ALLOCATION", "MAROVEX_FAIL_ALLOCATIONS_FROM",
                  "MAROVEX_ALLOCATION_COUNT")
ACCOUNT_VARIABLES = ("HOME", "XDG_CONFIG_HOME", "MAROVEX_REGISTRY_USER")

# The order in which -mode 100 puts its documents in place.
MODE_100_ORDER = (".mzXML", ".mzData", ".mzML")


def make_drim(folder, spectra):
    last = os.path.join(folder, "0_A1", "%dLin" % spectra)
    mpars = os.path.join(last, "mpars")
    with open(mpars, "rb") as f:
        text = f.read()
    records = b"".join(
        b"##$%s= %s \n" % (key, value)
        for key, value in ((b"RefFull", b"20000"), (b"Urefl", b"15000"), (b"Parent", b"1500"),
                           (b"DRIMCal", b"<drim.xml>"))
    )
    text = text.replace(b"##$SPType= 0", b"##$SPType= 3").replace(b"##END=", records + b"##END=", 1)
    with open(mpars, "wb") as f:
        f.write(text)
    with open(os.path.join(last, "drim.xml"), "w") as f:
        f.write(DRIM_DOCUMENT)


def write_set(family, writer, folder, spectra, points, drim):
    """Writes the sample set of `family` into `folder` and gives the path the program opens."""
    quiet = dict(check=True, stdout=subprocess.DEVNULL)
    if family in ("korin", "korin-vlqcal"):
        command = [writer, folder, str(spectra), "paths"]
        command += ["--points", str(points)] if points else []
        command += ["--calibration-text"] if family == "korin-vlqcal" else []
        subprocess.run(command, **quiet)
        if drim:
            make_drim(folder, spectra)
        return folder
    if drim:
        sys.exit("--drim makes the last spectrum of a KORIN set a DRIM segment spectrum: not for " + family)
    os.makedirs(folder)
    if family == "tqf":
        subprocess.run([writer, folder, str(spectra), "--points", str(points)], **quiet)
        return os.path.join(folder, "analysis.tqf")
    if (spectra is None) != (points is None):
        sys.exit("a ZEK set takes --spectra and --points together, or neither (the sample analysis)")
    size = [str(spectra), str(points)] if spectra else []
    subprocess.run([writer, folder] + size, **quiet)
    return os.path.join(folder, "analysis.zek")


# The completion time mzData and mzML documents carry changes from run to run.
COMPLETION_TIME = re.compile(rb'(completionTime="|name="completion time" value=")[^"]*"')


def comparable(name, data, folder):
    """The bytes of a file as runs are compared: completion times aside, and the run's own folder, which a
    document beside its analysis names, with the checksum of an mzXML document (the SHA-1 of its bytes up to the
    checksum itself) where it verifies. Every run folder of a sweep has a path of the same length, so that the
    offsets an mzXML index holds do not move with it."""
    if name.endswith(".mzXML"):
        at = data.rfind(b"<sha1>") + len(b"<sha1>")
        if at >= len(b"<sha1>") and data[at:at + 40] == hashlib.sha1(data[:at]).hexdigest().encode():
            data = data[:at] + b"(verified)" + data[at + 40:]
    data = data.replace(os.path.abspath(folder).encode(), b"<run folder>")
    return COMPLETION_TIME.sub(rb"\1\"", data)


def documents(folder):
    """Every file below `folder` (relative path to its comparable bytes; a folder to None)."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(root, name), folder) + "/"] = None
        for name in files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            with open(path, "rb") as f:
                found[relative] = comparable(relative, f.read(), folder)
    return found


def run_folder(work, label):
    """The folder of one run: the same length of path for every run of a sweep."""
    return os.path.join(work, "run-" + str(label).rjust(10, "_"))


class Condition:
    """What one run meets: `settings` for the program's environment, `limits` for prlimit. `number` names it in
    the lists (an allocation, a limit in MiB), `label` its run folder."""

    def __init__(self, label, number=None, settings=(), limits=()):
        self.label, self.number, self.settings, self.limits = label, number, list(settings), list(limits)


HEALTHY = Condition("healthy")


class Runner:
    """Runs the program on the set below `root` (`analysis` relative to it): `args` after the input, the shim
    preloaded (unless None), as `account` (unless None: a pwd entry) with `home`, under `nofile` descriptors
    (unless None) and `timeout` seconds. With `multi` the program converts the root; with it or under -mode 100
    the documents lie beside the analysis, and each run converts a copy of the root of its own."""

    def __init__(self, program, root, analysis, args, shim=None, nofile=None, timeout=60, multi=False,
                 account=None, home=None):
        self.program, self.root, self.analysis, self.args = program, root, analysis, args
        self.shim, self.nofile, self.timeout, self.multi = shim, nofile, timeout, multi
        self.account, self.home = account, home
        self.mode100 = args[args.index("-mode") + 1] == "100"
        self.beside = multi or self.mode100

    def hand_over(self, folder):
        """Gives the account what lies below `folder` (made by the sweep)."""
        if self.account is None:
            return
        for root, folders, files in os.walk(folder):
            for name in [root] + [os.path.join(root, n) for n in folders + files]:
                os.lchown(name, self.account.pw_uid, self.account.pw_gid)

    def plant(self, folder, healthy=None):
        """Makes `folder` ready for a run: a copy of the root where the documents lie beside the analysis, and the
        earlier output (every file of `healthy` that the copy does not hold, each with a text of its own)."""
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        if self.beside:
            shutil.copytree(self.root, os.path.join(folder, "root"), symlinks=True)
        base = documents(folder)
        for name in sorted(healthy or {}):
            if name in base:
                continue
            path = os.path.join(folder, name)
            if healthy[name] is None:
                os.makedirs(path, exist_ok=True)
            else:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(b"earlier output " + name.encode() + b"\n")
        self.hand_over(folder)
        return documents(folder)

    def command(self, folder, condition, count_file):
        root = os.path.join(folder, "root") if self.beside else self.root
        if self.multi:
            given = ["-multi", root]
        else:
            given = ["-a", os.path.join(root, self.analysis)] + ([] if self.beside else
                                                                   ["-o", os.path.join(folder, "run")])
        settings = (["LD_PRELOAD=" + self.shim] if self.shim else []) + condition.settings
        if count_file is not None:
            settings.append("MAROVEX_ALLOCATION_COUNT=" + count_file)
        # The settings reach the program alone (through env), not setpriv, prlimit or env before it.
        command = ["env"] + settings + [self.program] + given + self.args
        limits = (["--nofile=%d:%d" % (self.nofile, self.nofile)] if self.nofile else []) + condition.limits
        if limits:
            command = ["prlimit"] + limits + ["--"] + command
        if self.account is not None:
            command = ["setpriv", "--reuid=%d" % self.account.pw_uid, "--regid=%d" % self.account.pw_gid,
                       "--clear-groups", "--"] + command
        return command

    def environment(self):
        leave = SHIM_VARIABLES + (ACCOUNT_VARIABLES if self.account is not None else ())
        environment = {k: v for k, v in os.environ.items() if k not in leave}
        if self.account is not None:
            environment["HOME"] = self.home
        return environment

    def run(self, folder, condition=HEALTHY, count_file=None):
        try:
            done = subprocess.run(self.command(folder, condition, count_file), env=self.environment(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                  timeout=self.timeout, cwd=self.home if self.account is not None else None)
            return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired as expired:
            text = lambda data: (data or b"").decode(errors="replace")
            return "timeout", text(expired.stdout), text(expired.stderr)


def has_error_line(stdout, stderr):
    """True when the program said why it failed: its lines say "error" ("XML conversion error : ...", "Fatal Error:
    ...", "ERROR: ..."); what a library prints as it ends the program ("libgomp: Thread creation failed: ...")
    is no line of the program's."""
    return "error" in (stdout + stderr).lower()


def is_temporary(name):
    base = os.path.basename(name.rstrip("/"))
    return base.startswith(".") or base.endswith(".tmp")


MISSING = object()


def placed_documents(found, healthy, earlier):
    """The files a failed run left as the healthy run wrote them where the earlier output held others; None when a
    file is neither the earlier one nor the healthy run's."""
    placed = []
    for name in sorted(set(found) | set(healthy) | set(earlier)):
        now = found.get(name, MISSING)
        if now == earlier.get(name, MISSING):
            continue
        if now != healthy.get(name, MISSING):
            return None
        placed.append(name)
    return placed


# "the mzXML and mzData documents are written, the mzML document is not"
WRITTEN = re.compile(r"the ((?:mzXML|mzData|mzML)(?:(?:, | and )(?:mzXML|mzData|mzML))*) documents? (?:is|are) written")


def told_written(text):
    """The formats a -mode 100 line names as written (extensions), or none."""
    found = WRITTEN.search(text)
    return set() if not found else {"." + name for name in re.split(r", | and ", found.group(1))}


def in_turn(placed, healthy, earlier, mode100):
    """True when the documents in place are, analysis folder by analysis folder, those an analysis converted
    whole (its document, its CSV set), or under -mode 100 the first of its documents in their order."""
    changed = [name for name in healthy if healthy[name] != earlier.get(name, MISSING)]
    for folder in {os.path.dirname(name) for name in placed}:
        own = [name for name in changed if os.path.dirname(name) == folder]
        here = [name for name in placed if os.path.dirname(name) == folder]
        if mode100:
            own.sort(key=lambda name: MODE_100_ORDER.index(os.path.splitext(name)[1]))
            if set(here) != set(own[:len(here)]):
                return False
        elif set(here) != set(own):
            return False
    return True


def classify(status, stdout, stderr, found, healthy, earlier, mode100=False, multi=False):
    """How one run ended: WHOLE, KEPT, or the name of its fault."""
    if status == "timeout":
        return "timeout (a hang)"
    if status < 0:
        return "signal " + signal.Signals(-status).name
    left = [name for name in found if name not in healthy and name not in earlier]
    temporary = any(is_temporary(name) for name in left)
    if status == 0:
        if found == healthy:
            return WHOLE
        if temporary and {n: found[n] for n in found if n not in left} == healthy:
            return "status 0, whole, a temporary left"
        # A spectrum left out is named by a WARNING line; a value read wrong is named by none.
        return "status 0, output differs, %s" % ("a WARNING line" if "WARNING" in stdout + stderr else "no line")
    if not has_error_line(stdout, stderr):
        return "status %d without a line%s" % (status, ", a temporary left" if temporary else "")
    if temporary:
        return "error line, a temporary left"
    if found == healthy:
        return "error line, the new output in place"
    placed = placed_documents(found, healthy, earlier)
    if placed is None or (placed and not (mode100 or multi)):
        return "error line, earlier output changed"
    if not placed:
        return KEPT
    if not in_turn(placed, healthy, earlier, mode100):
        return "error line, a document in place out of turn"
    if mode100 and not multi and {os.path.splitext(n)[1] for n in placed} != told_written(stdout + stderr):
        return "error line, documents in place not as its line says"
    return KEPT


def ranges(numbers):
    """1 2 3 7 -> '1-3, 7'."""
    spans = []
    for number in sorted(numbers):
        if spans and spans[-1][1] == number - 1:
            spans[-1][1] = number
        else:
            spans.append([number, number])
    return ", ".join("%d" % a if a == b else "%d-%d" % (a, b) for a, b in spans)


def sweep(runner, work, plan, jobs, report=print):
    """The healthy runs, then one run for each condition `plan` chooses (for the count of allocations where it
    sweeps them). Gives {outcome: [(condition, last lines)]}."""
    os.makedirs(work, exist_ok=True)
    runner.hand_over(work)
    healthy_out = run_folder(work, "healthy")
    runner.plant(healthy_out)
    status, stdout, stderr = runner.run(healthy_out)
    if status != 0:
        sys.exit("the healthy run failed (%s): %s%s" % (status, stdout, stderr))
    healthy = documents(healthy_out)
    # Once more over an earlier output, counting: the runs below all meet one.
    count_file = os.path.join(work, "count") if plan.uses_shim else None
    again = run_folder(work, "again")
    earlier = runner.plant(again, healthy)
    status, stdout, stderr = runner.run(again, HEALTHY, count_file)
    if status != 0 or documents(again) != healthy:
        sys.exit("the healthy run over an earlier output failed or wrote other documents (%s): %s%s"
                 % (status, stdout, stderr))
    total = None
    if count_file:
        with open(count_file) as f:
            total = int(f.read())
    conditions = plan.choose(total)
    report("%sdocuments: %d; runs: %d (%s)" % (
        "allocations of the healthy run: %d; " % total if total is not None else "",
        sum(1 for name, v in healthy.items() if v is not None and v != earlier.get(name)), len(conditions),
        " ".join(runner.args)))

    def one(condition):
        out = run_folder(work, condition.label)
        runner.plant(out, healthy)
        status, stdout, stderr = runner.run(out, condition)
        outcome = classify(status, stdout, stderr, documents(out), healthy, earlier, runner.mode100, runner.multi)
        shutil.rmtree(out, ignore_errors=True)
        lines = [line for line in (stdout + stderr).splitlines() if line.strip()]
        return condition, outcome, ["status %s" % status] + lines[-3:]

    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for condition, outcome, tail in pool.map(one, conditions):
            outcomes.setdefault(outcome, []).append((condition, tail))
    for name in (healthy_out, again):
        shutil.rmtree(name, ignore_errors=True)
    return outcomes


def print_outcomes(outcomes, accepted, noun, listed):
    for outcome in sorted(outcomes, key=lambda o: (o not in accepted, o)):
        runs = outcomes[outcome]
        print("%-44s %d%s" % (outcome, len(runs), "" if outcome in accepted else "  (a fault)"))
        if outcome not in accepted:
            numbered = [condition.number for condition, _ in runs if condition.number is not None]
            if numbered:
                print("    %s: %s" % (noun, ranges(numbered)))
            for condition, tail in runs[:listed]:
                name = "%s %d" % (noun, condition.number) if condition.number is not None else condition.label
                print("    %s, %s: %s" % (name, tail[0], " | ".join(tail[1:])))


class Plan:
    """What a sweep varies: the conditions it chooses, the ends that are no fault, the noun of its lists."""

    def __init__(self, staying=False, no_threads=False, ladder=None, first=1, last=0, step=1):
        self.staying, self.no_threads, self.ladder = staying, no_threads, ladder
        self.first, self.last, self.step = first, last, step
        self.uses_shim = not no_threads and ladder is None
        self.accepted = (WHOLE,) if no_threads else (WHOLE, KEPT)
        self.noun = "MiB" if ladder else "from allocation" if staying else "allocation"

    def choose(self, total):
        if self.no_threads:
            return [Condition("no-thread", None, (), ["--nproc=1:1"])]
        if self.ladder:
            low, high, step = self.ladder
            return [Condition("%dMiB" % mib, mib, (), ["--as=%d:%d" % (mib << 20, mib << 20)])
                    for mib in range(low, high + 1, step)]
        variable = "MAROVEX_FAIL_ALLOCATIONS_FROM" if self.staying else "MAROVEX_FAIL_ALLOCATION"
        return [Condition(number, number, ["%s=%d" % (variable, number)])
                for number in range(self.first, (self.last or total) + 1, self.step)]


def account_entry(name):
    """The pwd entry of the account the runs without a thread run as; ends the sweep where that cannot be."""
    if os.geteuid() != 0:
        sys.exit("--no-threads runs the program as another account under a limit of one process, which the "
                 "system does not hold for root: run the sweep as root (it is not root now)")
    try:
        entry = pwd.getpwnam(name)
    except KeyError:
        sys.exit("--account %s: no such account" % name)
    if entry.pw_uid == 0:
        sys.exit("--account %s is root, for whom the limit of one process does not hold" % name)
    if not shutil.which("setpriv"):
        sys.exit("--no-threads needs setpriv (util-linux)")
    return entry


def reaches(account, path, test):
    """True when `test` (-x, -r, -w) holds for `path` as the account sees it."""
    return subprocess.run(["setpriv", "--reuid=%d" % account.pw_uid, "--regid=%d" % account.pw_gid,
                           "--clear-groups", "--", "test", test, path]).returncode == 0


def reach_check(account, paths):
    """Ends the sweep when the account cannot reach one of `paths` (the program, the work folder)."""
    for path, test in paths:
        if not reaches(account, path, test):
            sys.exit("the account %s cannot reach %s (test %s): give --work a folder it may reach, below /tmp for "
                     "one, and a program in folders it may read" % (account.pw_name, path, test))


# Written into a --work folder the sweep uses: what the folder holds beside it is the sweep's own.
WORK_MARKER = ".allocation-sweep"


def prepare_work(work):
    """Makes the --work folder ready: a new or empty one, or one an earlier sweep used (its marker), whose folders
    of that sweep go. A folder that holds anything else is left as it is: the text of the refusal, else None."""
    if os.path.lexists(work) and not os.path.isdir(work):
        return "--work %s is no folder" % work
    names = sorted(os.listdir(work)) if os.path.isdir(work) else []
    used = WORK_MARKER in names
    foreign = [name for name in names if name != WORK_MARKER and
               not (used and (name in ("root", "home") or name.startswith("mode-")))]
    if foreign:
        return ("--work %s holds %s, which no sweep made there: give a new or empty folder, or one an earlier "
                "sweep used" % (work, ", ".join(foreign)))
    for name in names:
        if name != WORK_MARKER:
            shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, WORK_MARKER), "w") as marker:
        marker.write("a work folder of scripts/allocation-sweep.py\n")
    return None


def parse_ladder(text):
    try:
        low, high, step = (int(part) for part in text.split(":"))
    except ValueError:
        sys.exit("--address-space takes FROM:TO:STEP in MiB, e.g. 26:80:2")
    if low < 1 or high < low or step < 1:
        sys.exit("--address-space FROM:TO:STEP: 1 <= FROM <= TO and STEP >= 1")
    return low, high, step


# A stand-in for the program: each case ends the run another way, as the shim, the limits and the program would.
# The case is the number of MAROVEX_FAIL_ALLOCATION (or of the variable STAND_IN_VARIABLE names), the address-space
# limit in MiB less 300, or under a limit of one process the -mode's. It converts "-a FILE" or every file
# "analysis" below "-multi ROOT", into "-o OUT" or beside the analysis, the last one the way of its case.
STAND_IN = r'''
import hashlib, os, resource, signal, sys, time
args = sys.argv[1:]
option = lambda name: args[args.index(name) + 1] if name in args else None
mode = option("-mode")
limit = os.environ.get("STAND_IN_NOFILE")
if limit and resource.getrlimit(resource.RLIMIT_NOFILE) != (int(limit), int(limit)):
    sys.exit("another descriptor limit")
if os.environ.get("STAND_IN_NO_SHIM") and "LD_PRELOAD" in os.environ:
    sys.exit("preloaded")
account = os.environ.get("STAND_IN_ACCOUNT")
if account and (os.getuid() != int(account) or os.environ.get("HOME") != os.getcwd()):
    sys.exit("not as the account, or not in its home")
variable = os.environ.get("STAND_IN_VARIABLE", "MAROVEX_FAIL_ALLOCATION")
if any(v in os.environ for v in ("MAROVEX_FAIL_ALLOCATION", "MAROVEX_FAIL_ALLOCATIONS_FROM") if v != variable):
    sys.exit("another variable")
case = int(os.environ.get(variable, "0"))
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
if soft != resource.RLIM_INFINITY:
    if soft != hard:
        sys.exit("another address-space limit")
    case = (soft >> 20) - 300
if resource.getrlimit(resource.RLIMIT_NPROC) == (1, 1):
    case = {"0": 0, "2": 1, "4": 9, "100": 10}[mode]
FORMATS = {"0": [".mzXML"], "2": [".mzML"], "4": ["_00000.csv", "_00001.csv"],
           "100": [".mzXML", ".mzData", ".mzML"]}[mode]
if "-multi" in args:
    analyses = sorted(os.path.join(r, "analysis") for r, _, files in os.walk(option("-multi")) if "analysis" in files)
else:
    analyses = [option("-a")]
def write(path, text):
    with open(path, "w") as f:
        f.write(text)
def document(path, analysis, sha1=True):
    if path.endswith(".csv"):
        return write(path, "1,2\n")
    text = '<run source="%s" completionTime="%f"/>\n' % (analysis, time.time())
    if path.endswith(".mzXML"):
        text += "<sha1>"
        text += (hashlib.sha1(text.encode()).hexdigest() if sha1 else "0" * 40) + "</sha1>\n</mzXML>\n"
    write(path, text)
def fail(line, status=255):
    print(line)
    sys.exit(status)
for analysis in analyses:
    base = option("-o") if option("-o") and mode != "100" else os.path.join(os.path.dirname(analysis), "Analysis")
    paths = [base + extension for extension in FORMATS]
    last = analysis == analyses[-1]
    told = lambda k: "the %s document%s written" % (
        " and ".join(e.lstrip(".") for e in FORMATS[:k]), " is" if k == 1 else "s are")
    if not last or case in (0, 14):
        for path in paths:
            document(path, analysis, case != 14)
    elif case == 1:
        fail("XML conversion error : not enough memory")
    elif case == 2:
        os.kill(os.getpid(), signal.SIGABRT)
    elif case == 3:
        time.sleep(600)
    elif case == 4:
        write(paths[0], "<run/>"); sys.exit(0)
    elif case == 5:
        sys.exit(255)
    elif case == 6:
        os.mkdir(os.path.join(os.path.dirname(base), ".run.csv.1.tmp")); fail("error")
    elif case == 7:
        [document(path, analysis) for path in paths]; fail("error")
    elif case == 8:
        write(paths[0], "<run/>"); fail("error")
    elif case == 9:
        write(os.path.join(os.path.dirname(base), "." + os.path.basename(paths[0]) + ".77.tmp"), "<run")
        sys.stderr.write("libgomp: Thread creation failed: Resource temporarily unavailable\n"); sys.exit(1)
    elif case == 10:
        document(paths[0], analysis); fail("error; " + told(1))
    elif case == 11:
        [document(path, analysis) for path in paths[:2]]; fail("error; " + told(1))
    elif case == 12:
        [document(path, analysis) for path in paths[1:2]]; fail("error; " + told(1))
    elif case == 13:
        if not option("-o") or mode == "100":
            write(analysis, "changed")
        fail("error")
count = os.environ.get("MAROVEX_ALLOCATION_COUNT")
if count:
    with open(count, "w") as f:
        f.write("14\n")
'''

# How the runs of each case of the stand-in end: into an output folder, -mode 0 (a single document).
STAND_IN_OUTCOMES = {
    1: KEPT, 2: "signal SIGABRT", 3: "timeout (a hang)", 4: "status 0, output differs, no line",
    5: "status 255 without a line", 6: "error line, a temporary left", 7: "error line, the new output in place",
    8: "error line, earlier output changed", 9: "status 1 without a line, a temporary left",
    10: "error line, the new output in place", 11: "error line, the new output in place", 12: KEPT, 13: KEPT,
    14: "status 0, output differs, no line",
}
# The same beside the analysis, -mode 100 (three documents put in place one after the other).
STAND_IN_OUTCOMES_100 = {**STAND_IN_OUTCOMES, **{
    10: KEPT, 11: "error line, documents in place not as its line says",
    12: "error line, a document in place out of turn", 13: "error line, earlier output changed",
}}
# -multi over two analyses, -mode 4 (a CSV set beside each): the first converts, the second ends the case's way.
STAND_IN_OUTCOMES_MULTI = {**STAND_IN_OUTCOMES, **{
    10: "error line, a document in place out of turn", 11: "error line, the new output in place",
    12: "error line, a document in place out of turn", 13: "error line, earlier output changed", 14: WHOLE,
}}
# Without a thread, by -mode: the only end that is no fault is the whole one.
STAND_IN_NO_THREAD = {"0": WHOLE, "2": KEPT, "4": "status 1 without a line, a temporary left", "100": KEPT}


def check_folder(account):
    """A new folder for the self-check, below the temporary folder; where the account that runs without a thread may
    not pass through to it (a temporary folder of the caller's own), below /tmp. None for the account when it may
    pass through to neither."""
    work = tempfile.mkdtemp(prefix="allocation-sweep-check-")
    if account is None:
        return work, None
    # The account passes through the folder to what is handed to it.
    os.chmod(work, 0o711)
    if reaches(account, work, "-x"):
        return work, account
    shutil.rmtree(work)
    work = tempfile.mkdtemp(prefix="allocation-sweep-check-", dir="/tmp")
    os.chmod(work, 0o711)
    return work, account if reaches(account, work, "-x") else None


def self_check():
    """Sorts the runs of the stand-in under each condition; true when each is where it belongs."""
    account = pwd.getpwnam("nobody") if os.geteuid() == 0 and shutil.which("setpriv") else None
    work, account = check_folder(account)
    good = True
    cases = range(1, 15)

    def expect(name, outcomes, expected, accepted=(WHOLE, KEPT)):
        nonlocal good
        got = {condition.number if condition.number is not None else condition.label: outcome
               for outcome, runs in outcomes.items() for condition, _ in runs}
        for key in sorted(expected, key=str):
            if got.get(key) != expected[key]:
                good = False
                print("%s, %s: %s, expected %s" % (name, key, got.get(key), expected[key]))
        if any(o not in accepted for o in expected.values()) != any(o not in accepted for o in got.values()):
            good = False
            print("%s: the faults not told as such" % name)

    def stand_in(name, interpreter):
        program = os.path.join(work, name)
        with open(program, "w") as f:
            f.write("#!" + interpreter + "\n" + STAND_IN)
        os.chmod(program, 0o755)
        return program

    try:
        program = stand_in("stand-in", sys.executable)
        root = os.path.join(work, "root")
        for analysis in ("one", "two"):
            os.makedirs(os.path.join(root, "set", analysis))
            with open(os.path.join(root, "set", analysis, "analysis"), "w") as f:
                f.write("analysis " + analysis + "\n")
        one = os.path.join("set", "two", "analysis")
        args = lambda mode: ["-mode", mode]
        shortage = Plan
        quiet = lambda line: None
        for nofile in (None, 24):
            os.environ.pop("STAND_IN_NOFILE", None)
            if nofile:
                os.environ["STAND_IN_NOFILE"] = str(nofile)
            runner = Runner(program, root, one, args("0"), None, nofile, 5)
            outcomes = sweep(runner, os.path.join(work, "limit-%s" % nofile), shortage(), 4, quiet)
            expect("one allocation, descriptors %s" % (nofile or "unlimited"), outcomes, STAND_IN_OUTCOMES)
        os.environ.pop("STAND_IN_NOFILE", None)
        os.environ["STAND_IN_VARIABLE"] = "MAROVEX_FAIL_ALLOCATIONS_FROM"
        runner = Runner(program, root, one, args("0"), None, None, 5)
        outcomes = sweep(runner, os.path.join(work, "staying"), shortage(staying=True), 4, quiet)
        expect("a shortage that stays", outcomes, STAND_IN_OUTCOMES)
        os.environ.pop("STAND_IN_VARIABLE")
        runner = Runner(program, root, one, args("100"), None, None, 5)
        outcomes = sweep(runner, os.path.join(work, "mode-100"), shortage(), 4, quiet)
        expect("-mode 100 beside the analysis", outcomes, STAND_IN_OUTCOMES_100)
        runner = Runner(program, root, one, args("4"), None, None, 5, multi=True)
        outcomes = sweep(runner, os.path.join(work, "multi"), shortage(), 4, quiet)
        expect("-multi, -mode 4", outcomes, STAND_IN_OUTCOMES_MULTI)
        # The ladder and the runs without a thread go without the shim: a preloaded one is a fault of the sweep.
        os.environ["STAND_IN_NO_SHIM"] = "1"
        runner = Runner(program, root, one, args("0"), None, None, 5)
        outcomes = sweep(runner, os.path.join(work, "ladder"), shortage(ladder=(301, 314, 1)), 4, quiet)
        expect("address space", outcomes, {n + 300: STAND_IN_OUTCOMES[n] for n in cases})
        # An interpreter the account may run (the caller's may lie in a folder of its own).
        interpreter = next((path for path in (sys.executable, "/usr/bin/python3", shutil.which("python3"))
                            if account and path and reaches(account, path, "-x")), None)
        if interpreter:
            program = stand_in("stand-in-account", interpreter)
            home = os.path.join(work, "home")
            os.makedirs(home)
            os.environ["STAND_IN_ACCOUNT"] = str(account.pw_uid)
            plan = Plan(no_threads=True)
            for mode, expected in STAND_IN_NO_THREAD.items():
                runner = Runner(program, root, one, args(mode), None, None, 5, account=account, home=home)
                runner.hand_over(root)
                runner.hand_over(home)
                outcomes = sweep(runner, os.path.join(work, "threads-" + mode), plan, 4, quiet)
                expect("no thread, -mode " + mode, outcomes, {"no-thread": expected}, plan.accepted)
        else:
            print("not root, no python that nobody may run, or no folder it may pass through: the runs as another "
                  "account without a thread are not checked")
        # A --work folder is taken when new, empty or used by an earlier sweep (whose folders go); one holding
        # anything the sweep did not make is refused and left as it is.
        given = os.path.join(work, "given")
        for held, taken, left in ((None, True, [WORK_MARKER]),
                                  ([], True, [WORK_MARKER]),
                                  (["mode-0"], False, ["mode-0"]),
                                  ([WORK_MARKER, "mode-0", "root", "home"], True, [WORK_MARKER]),
                                  ([WORK_MARKER, "mode-0", "notes"], False, [WORK_MARKER, "mode-0", "notes"])):
            shutil.rmtree(given, ignore_errors=True)
            if held is not None:
                os.makedirs(given)
            for name in held or []:
                if name == WORK_MARKER:
                    open(os.path.join(given, name), "w").close()
                else:
                    os.makedirs(os.path.join(given, name, "inside"))
            refusal = prepare_work(given)
            if (refusal is None) != taken or sorted(os.listdir(given)) != sorted(left):
                good = False
                print("--work holding %s: %s, then holding %s" % (held, refusal or "taken", os.listdir(given)))
        for folder, _, _ in os.walk(work):
            if os.path.basename(folder).startswith("run-"):
                good = False
                print("run folder left: " + folder)
        if ranges([1, 2, 3, 7, 9, 10]) != "1-3, 7, 9-10":
            good = False
            print("ranges: " + ranges([1, 2, 3, 7, 9, 10]))
    finally:
        for variable in ("STAND_IN_NOFILE", "STAND_IN_VARIABLE", "STAND_IN_NO_SHIM", "STAND_IN_ACCOUNT"):
            os.environ.pop(variable, None)
        shutil.rmtree(work, ignore_errors=True)
    print("self-check: " + ("every run sorted where it belongs" if good else "FAILED"))
    return 0 if good else 1


def main():
    if sys.argv[1:] == ["--self-check"]:
        return self_check()
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("program")
    parser.add_argument("writer")
    parser.add_argument("shim", nargs="?")
    parser.add_argument("--family", choices=sorted(FAMILIES), default="korin")
    parser.add_argument("--spectra", type=int)
    parser.add_argument("--points", type=int)
    parser.add_argument("--mode", default="0")
    parser.add_argument("--raw", default="1")
    parser.add_argument("--drim", action="store_true")
    parser.add_argument("--multi", action="store_true")
    parser.add_argument("--nofile", type=int)
    shortage = parser.add_mutually_exclusive_group()
    shortage.add_argument("--staying", action="store_true")
    shortage.add_argument("--no-threads", action="store_true")
    shortage.add_argument("--address-space")
    parser.add_argument("--account", default="nobody")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--last", type=int, default=0)
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--work")
    parser.add_argument("--timeout", type=int, default=60)
    parser.add_argument("--list", type=int, default=5)
    options = parser.parse_args()
    plan = Plan(options.staying, options.no_threads,
                parse_ladder(options.address_space) if options.address_space else None,
                options.first, options.last, options.step)
    if plan.uses_shim and not options.shim:
        sys.exit("the allocation sweeps need SHIM (build/bench/libmarovex_allocation_failure.so)")
    if (options.nofile or not plan.uses_shim) and not shutil.which("prlimit"):
        sys.exit("--nofile, --no-threads and --address-space need prlimit (util-linux)")
    account = account_entry(options.account) if options.no_threads else None
    modes = [mode for mode in options.mode.split(",") if mode]
    spectra, points = FAMILIES[options.family]
    spectra = options.spectra if options.spectra is not None else spectra
    points = options.points if options.points is not None else points

    started = time.monotonic()
    work = options.work or tempfile.mkdtemp(prefix="allocation-sweep-")
    if options.work:
        refusal = prepare_work(work)
        if refusal:
            sys.exit(refusal)
    outcomes = {}
    try:
        root = os.path.join(work, "root")
        analysis = write_set(options.family, os.path.abspath(options.writer), os.path.join(root, "set"), spectra,
                             points, options.drim)
        home = None
        if account is not None:
            home = os.path.join(work, "home")
            os.makedirs(home)
            if not options.work:
                # The sweep's own folder: the account passes through it to what is handed to it.
                os.chmod(work, 0o711)
        raw = ["-raw", options.raw] if options.raw != "none" else []
        print("%s set: %s spectra, %s points%s%s%s%s" % (
            options.family, spectra or "the sample's", points or "the writer's", ", DRIM" if options.drim else "",
            ", -multi over its root" if options.multi else "",
            ", %d descriptors" % options.nofile if options.nofile else "",
            ", as %s under one process" % options.account if account else
            ", address space %s MiB" % options.address_space if options.address_space else
            ", every allocation from N on failing" if options.staying else ""), flush=True)
        for mode in modes:
            runner = Runner(os.path.abspath(options.program), root, os.path.relpath(analysis, root),
                            ["-mode", mode] + raw, os.path.abspath(options.shim) if plan.uses_shim else None,
                            options.nofile, options.timeout, options.multi, account, home)
            if account is not None:
                runner.hand_over(root)
                runner.hand_over(home)
                reach_check(account, [(runner.program, "-x"), (home, "-w"), (os.path.join(root, "set"), "-r")])
            print("-mode %s:" % mode, flush=True)
            found = sweep(runner, os.path.join(work, "mode-" + mode), plan, options.jobs,
                          report=lambda line: print("  " + line, flush=True))
            print_outcomes(found, plan.accepted, plan.noun, options.list)
            for outcome, runs in found.items():
                outcomes.setdefault(outcome, []).extend(runs)
        print("took %.0f s" % (time.monotonic() - started))
    finally:
        # A new work folder goes with the sweep, whether it ended or stopped.
        if not options.work:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if any(o not in plan.accepted for o in outcomes) else 0


if __name__ == "__main__":
    sys.exit(main())
