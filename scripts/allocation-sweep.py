#!/usr/bin/env python3
"""Fails one allocation at a time over a whole conversion and sorts the runs by how they end.

    scripts/allocation-sweep.py MAROVEX SAMPLE_WRITER SHIM [options]
    scripts/allocation-sweep.py --self-check

SHIM is the preloaded library of the build (build/bench/libmarovex_allocation_failure.so). SAMPLE_WRITER writes the
set of the family that --family names:

  korin          korin_sample_writer: a KORIN file set of --spectra TOF spectra (4) in the "paths" layout, of
                 --points points each (the writer's 2,000); with --drim its last spectrum becomes a DRIM segment
                 spectrum whose "DRIMCal" names a calibration document beside its "mpars"
  korin-vlqcal   the same, every spectrum keeping the text of its calibration ("VLQCal", --calibration-text of
                 the writer), as the KORIN writer of the data-access layer stores them (2 spectra of 100 points)
  tqf            tqf_sample_writer: a TQF analysis of --spectra spectra of --points profile points (20 x 200)
  zek            zek_sample_writer: its sample analysis, or with --spectra and --points the larger one of that size

The program converts the set once as it is, into an empty folder, and once more over an earlier output planted
where its documents go (every file of the first run, each holding a text of its own), counting its allocations;
then once for every allocation N of that count (--first, --last, --step choose some), the N-th allocation failing
(MAROVEX_FAIL_ALLOCATION=N), each run over the same planted earlier output, under --timeout seconds and, with
--nofile N, under a limit of N descriptors (soft and hard, set by prlimit for the program alone). A run ends:

  status 0, whole                    its documents are those of the healthy run (completion times aside), file by
                                     file (a CSV set compared file by file), and no other file is there
  error line, earlier output kept    a status other than 0, an error line, and the output folder as it was before
                                     the run: the earlier output as planted, no temporary file left

or with a fault, each counted and listed with the allocations that reach it: a signal, a timeout (a hang),
status 0 with a document that differs or a file more (a temporary left), a status without a line, an error line
with a temporary left, with the healthy run's documents in place of the earlier ones (the run had put them in
place and failed after) or with the earlier output changed otherwise. -mode 100 writes its documents beside the
analysis, outside the output folder: there only status and line are judged. The exit status is 1 when any run
ended with a fault, 0 otherwise.

Options: --family F (korin), --spectra N, --points N, --mode M (0), --raw R (1; "none" leaves -raw out), --drim,
--nofile N (none), --jobs J (4), --first N, --last N, --step N, --work FOLDER (a new temporary folder, removed at
the end), --timeout S (60), --list K (the runs whose last lines are shown per fault, 5; every run of a fault is
named). --self-check runs the sorting against a stand-in program that ends each way, and says whether each run
was sorted where it belongs. A tool of the documented sweeps (docs/performance.md), never part of the program or of
CI.
"""

import argparse
import concurrent.futures
import os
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


def documents(folder):
    """Every file below `folder` (relative path to its bytes, completion times aside; a folder to None)."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(root, name), folder) + "/"] = None
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = COMPLETION_TIME.sub(rb"\1\"", f.read())
    return found


def plant(folder, healthy):
    """Makes `folder` hold an earlier output: every file the healthy run wrote, each with a text of its own."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in sorted(healthy):
        path = os.path.join(folder, name)
        if healthy[name] is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"earlier output " + name.encode() + b"\n")
    return documents(folder)


class Runner:
    """Runs the program on one set: `args` after -a and -o, the shim preloaded (unless None), under `nofile`
    descriptors (unless None) and `timeout` seconds."""

    def __init__(self, program, shim, analysis, args, nofile, timeout):
        self.program, self.shim, self.analysis, self.args = program, shim, analysis, args
        self.nofile, self.timeout = nofile, timeout

    def run(self, out, number=None, count_file=None):
        settings = []
        if self.shim:
            settings.append("LD_PRELOAD=" + self.shim)
        if number is not None:
            settings.append("MAROVEX_FAIL_ALLOCATION=%d" % number)
        if count_file is not None:
            settings.append("MAROVEX_ALLOCATION_COUNT=" + count_file)
        # The settings reach the program alone (through env), not prlimit or env before it.
        command = ["env"] + settings + [self.program, "-a", self.analysis, "-o", os.path.join(out, "run")]
        if self.nofile:
            command = ["prlimit", "--nofile=%d:%d" % (self.nofile, self.nofile), "--"] + command
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("LD_PRELOAD", "MAROVEX_FAIL_ALLOCATION", "MAROVEX_ALLOCATION_COUNT")}
        try:
            done = subprocess.run(command + self.args, env=environment, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=self.timeout)
            return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired as expired:
            text = lambda data: (data or b"").decode(errors="replace")
            return "timeout", text(expired.stdout), text(expired.stderr)


def has_error_line(stdout, stderr):
    return "Error ID" in stdout or "error" in stdout.lower() or stderr.strip() != ""


def is_temporary(name):
    base = os.path.basename(name.rstrip("/"))
    return base.startswith(".") or base.endswith(".tmp")


def classify(status, stdout, stderr, found, healthy, earlier):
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
        return "status %d without a line" % status
    if temporary:
        return "error line, a temporary left"
    if found == earlier:
        return KEPT
    if found == healthy:
        return "error line, the new output in place"
    return "error line, earlier output changed"


def ranges(numbers):
    """1 2 3 7 -> '1-3, 7'."""
    spans = []
    for number in sorted(numbers):
        if spans and spans[-1][1] == number - 1:
            spans[-1][1] = number
        else:
            spans.append([number, number])
    return ", ".join("%d" % a if a == b else "%d-%d" % (a, b) for a, b in spans)


def sweep(runner, work, first, last, step, jobs, report=print):
    """The healthy runs, then one run for each allocation chosen. Gives {outcome: [(number, last lines)]}."""
    healthy_out = os.path.join(work, "healthy")
    os.makedirs(healthy_out)
    status, stdout, stderr = runner.run(healthy_out)
    if status != 0:
        sys.exit("the healthy run failed (%s): %s%s" % (status, stdout, stderr))
    healthy = documents(healthy_out)
    # Once more over an earlier output, counting: the runs below all meet one.
    count_file = os.path.join(work, "count")
    again = os.path.join(work, "healthy-again")
    earlier = plant(again, healthy)
    status, stdout, stderr = runner.run(again, None, count_file)
    if status != 0 or documents(again) != healthy:
        sys.exit("the healthy run over an earlier output failed or wrote other documents (%s): %s%s"
                 % (status, stdout, stderr))
    with open(count_file) as f:
        total = int(f.read())
    numbers = list(range(first, (last or total) + 1, step))
    report("allocations of the healthy run: %d; documents: %d; runs: %d (%s)"
           % (total, sum(1 for v in healthy.values() if v is not None), len(numbers), " ".join(runner.args)))

    def one(number):
        out = os.path.join(work, "out-%d" % number)
        plant(out, healthy)
        status, stdout, stderr = runner.run(out, number)
        outcome = classify(status, stdout, stderr, documents(out), healthy, earlier)
        shutil.rmtree(out, ignore_errors=True)
        lines = [line for line in (stdout + stderr).splitlines() if line.strip()]
        return number, outcome, lines[-3:]

    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for number, outcome, tail in pool.map(one, numbers):
            outcomes.setdefault(outcome, []).append((number, tail))
    return outcomes


def print_outcomes(outcomes, listed):
    for outcome in sorted(outcomes, key=lambda o: (o not in (WHOLE, KEPT), o)):
        runs = outcomes[outcome]
        print("%-36s %d" % (outcome, len(runs)))
        if outcome not in (WHOLE, KEPT):
            print("    allocations: " + ranges(number for number, _ in runs))
            for number, tail in runs[:listed]:
                print("    allocation %d: %s" % (number, " | ".join(tail)))


# A stand-in for the program: each allocation number ends the run another way, as the shim and the program would.
STAND_IN = r'''
import os, resource, signal, sys, time
out = sys.argv[sys.argv.index("-o") + 1]
fail = int(os.environ.get("MAROVEX_FAIL_ALLOCATION", "0"))
limit = os.environ.get("STAND_IN_NOFILE")
if limit and resource.getrlimit(resource.RLIMIT_NOFILE) != (int(limit), int(limit)):
    sys.exit("another descriptor limit")
def write(suffix, text):
    with open(out + suffix, "w") as f:
        f.write(text)
healthy = lambda: (write(".mzXML", '<run completionTime="%f"/>' % time.time()), write("_00000.csv", "1,2\n"))
if fail == 1:
    print("XML conversion error : not enough memory"); sys.exit(255)
if fail == 2:
    os.kill(os.getpid(), signal.SIGABRT)
if fail == 3:
    time.sleep(600)
if fail == 4:
    write(".mzXML", "<run/>"); write("_00000.csv", "1,2\n"); sys.exit(0)
if fail == 5:
    sys.exit(255)
if fail == 6:
    os.mkdir(os.path.join(os.path.dirname(out), ".run.csv.1.tmp")); print("error"); sys.exit(255)
if fail == 7:
    healthy(); print("error"); sys.exit(255)
if fail == 8:
    write("_00000.csv", "1,2\n"); print("error"); sys.exit(255)
healthy()
count = os.environ.get("MAROVEX_ALLOCATION_COUNT")
if count:
    with open(count, "w") as f:
        f.write("12\n")
'''

STAND_IN_OUTCOMES = {
    1: KEPT, 2: "signal SIGABRT", 3: "timeout (a hang)", 4: "status 0, output differs, no line",
    5: "status 255 without a line", 6: "error line, a temporary left", 7: "error line, the new output in place",
    8: "error line, earlier output changed",
}


def self_check():
    """Sorts the runs of the stand-in, with and without a descriptor limit; true when each is where it belongs."""
    work = tempfile.mkdtemp(prefix="allocation-sweep-check-")
    good = True
    try:
        program = os.path.join(work, "stand-in")
        with open(program, "w") as f:
            f.write("#!" + sys.executable + "\n" + STAND_IN)
        os.chmod(program, 0o755)
        for nofile in (None, 24):
            os.environ.pop("STAND_IN_NOFILE", None)
            if nofile:
                os.environ["STAND_IN_NOFILE"] = str(nofile)
            folder = os.path.join(work, "limit-%s" % nofile)
            os.makedirs(folder)
            runner = Runner(program, None, "analysis", ["-mode", "0"], nofile, 15)
            outcomes = sweep(runner, folder, 1, 0, 1, 4, report=lambda line: None)
            got = {number: outcome for outcome, runs in outcomes.items() for number, _ in runs}
            expected = {n: STAND_IN_OUTCOMES.get(n, WHOLE) for n in range(1, 13)}
            for number in sorted(expected):
                if got.get(number) != expected[number]:
                    good = False
                    print("descriptors %s, allocation %d: %s, expected %s"
                          % (nofile or "unlimited", number, got.get(number), expected[number]))
            leftovers = [name for name in os.listdir(folder) if name.startswith("out-")]
            if leftovers:
                good = False
                print("output folders left: " + " ".join(leftovers))
        if ranges([1, 2, 3, 7, 9, 10]) != "1-3, 7, 9-10":
            good = False
            print("ranges: " + ranges([1, 2, 3, 7, 9, 10]))
    finally:
        os.environ.pop("STAND_IN_NOFILE", None)
        shutil.rmtree(work, ignore_errors=True)
    print("self-check: " + ("every run sorted where it belongs" if good else "FAILED"))
    return 0 if good else 1


def main():
    if sys.argv[1:] == ["--self-check"]:
        return self_check()
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("program")
    parser.add_argument("writer")
    parser.add_argument("shim")
    parser.add_argument("--family", choices=sorted(FAMILIES), default="korin")
    parser.add_argument("--spectra", type=int)
    parser.add_argument("--points", type=int)
    parser.add_argument("--mode", default="0")
    parser.add_argument("--raw", default="1")
    parser.add_argument("--drim", action="store_true")
    parser.add_argument("--nofile", type=int)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--last", type=int, default=0)
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--work")
    parser.add_argument("--timeout", type=int, default=60)
    parser.add_argument("--list", type=int, default=5)
    options = parser.parse_args()
    if options.nofile and not shutil.which("prlimit"):
        sys.exit("--nofile needs prlimit (util-linux)")
    spectra, points = FAMILIES[options.family]
    spectra = options.spectra if options.spectra is not None else spectra
    points = options.points if options.points is not None else points

    started = time.monotonic()
    work = options.work or tempfile.mkdtemp(prefix="allocation-sweep-")
    set_folder = os.path.join(work, "set")
    for name in os.listdir(work) if os.path.isdir(work) else []:
        if name in ("set", "healthy", "healthy-again") or name.startswith("out-"):
            shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    try:
        analysis = write_set(options.family, os.path.abspath(options.writer), set_folder, spectra, points,
                             options.drim)
        args = ["-mode", options.mode] + (["-raw", options.raw] if options.raw != "none" else [])
        print("%s set: %s spectra, %s points%s%s" % (
            options.family, spectra or "the sample's", points or "the writer's", ", DRIM" if options.drim else "",
            ", %d descriptors" % options.nofile if options.nofile else ""), flush=True)
        runner = Runner(os.path.abspath(options.program), os.path.abspath(options.shim), analysis, args,
                        options.nofile, options.timeout)
        outcomes = sweep(runner, work, options.first, options.last, options.step, options.jobs,
                         report=lambda line: print(line, flush=True))
        print_outcomes(outcomes, options.list)
        print("took %.0f s" % (time.monotonic() - started))
    finally:
        # A new work folder goes with the sweep, whether it ended or stopped.
        if not options.work:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if any(o not in (WHOLE, KEPT) for o in outcomes) else 0


if __name__ == "__main__":
    sys.exit(main())
