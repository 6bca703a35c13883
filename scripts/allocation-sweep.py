#!/usr/bin/env python3
"""Fails one allocation at a time over a whole KORIN conversion and counts how the runs end.

    scripts/allocation-sweep.py MAROVEX KORIN_SAMPLE_WRITER SHIM [options]

SHIM is the preloaded library of the build (build/bench/libmarovex_allocation_failure.so). A KORIN file set of
--spectra TOF spectra is written by the sample writer (with --drim its last spectrum becomes a DRIM segment spectrum
whose "DRIMCal" names a calibration document beside its "mpars"); the program converts it once as it is, counting its
allocations, and then once for every allocation N of that count (--first, --last, --step choose some), the N-th
allocation failing (MAROVEX_FAIL_ALLOCATION=N). Every run must end with status 0 and the documents of the healthy
run (their completion times aside), or with an error line and a status other than 0; a run ended by a signal, one that succeeds with other
documents (a spectrum lost without its error) and one that fails without a line are counted and listed.

Options: --spectra N (4), --mode M (0), --raw R (1), --drim, --jobs J (4), --first N, --last N, --step N,
--work FOLDER (a new temporary folder), --timeout S (60), --list K (the runs listed per outcome, 5).
A tool of the documented sweeps (docs/performance.md), never part of the program or of CI.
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

DRIM_DOCUMENT = (
    "<DRIMCalib><URefFull>20000</URefFull><DRIMCalibrationParentMass>1500</DRIMCalibrationParentMass>"
    "<DRIMCalibrationConstants><SPCCalibrationConstants>"
    + "".join("<SPCCalibrationConstant%d>%d</SPCCalibrationConstant%d>" % (i, i + 1, i) for i in range(5))
    + "</SPCCalibrationConstants><OCPCalibrationConstants>"
    + "".join("<OCPCalibrationConstant%d>%d</OCPCalibrationConstant%d>" % (i, i + 6, i) for i in range(5))
    + "</OCPCalibrationConstants></DRIMCalibrationConstants></DRIMCalib>"
)


def write_set(writer, folder, spectra, drim):
    subprocess.run([writer, folder, str(spectra), "paths"], check=True, stdout=subprocess.DEVNULL)
    if drim:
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


# The completion time mzData and mzML documents carry changes from run to run.
COMPLETION_TIME = re.compile(rb'(completionTime="|name="completion time" value=")[^"]*"')


def documents(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = COMPLETION_TIME.sub(rb"\1\"", f.read())
    return found


def run(program, shim, analysis, out, args, number=None, count_file=None, timeout=60):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, LD_PRELOAD=shim)
    env.pop("MAROVEX_FAIL_ALLOCATION", None)
    if number is not None:
        env["MAROVEX_FAIL_ALLOCATION"] = str(number)
    if count_file is not None:
        env["MAROVEX_ALLOCATION_COUNT"] = count_file
    try:
        done = subprocess.run([program, "-a", analysis, "-o", os.path.join(out, "run")] + args, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return "timeout", "", ""


def has_error_line(stdout, stderr):
    return "Error ID" in stdout or "error" in stdout.lower() or stderr.strip() != ""


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("program")
    parser.add_argument("writer")
    parser.add_argument("shim")
    parser.add_argument("--spectra", type=int, default=4)
    parser.add_argument("--mode", default="0")
    parser.add_argument("--raw", default="1")
    parser.add_argument("--drim", action="store_true")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--last", type=int, default=0)
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--work")
    parser.add_argument("--timeout", type=int, default=60)
    parser.add_argument("--list", type=int, default=5)
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    shim = os.path.abspath(options.shim)

    work = options.work or tempfile.mkdtemp(prefix="allocation-sweep-")
    analysis = os.path.join(work, "set")
    shutil.rmtree(analysis, ignore_errors=True)
    write_set(os.path.abspath(options.writer), analysis, options.spectra, options.drim)
    args = ["-mode", options.mode, "-raw", options.raw]

    count_file = os.path.join(work, "count")
    status, stdout, stderr = run(program, shim, analysis, os.path.join(work, "healthy"), args, None, count_file,
                                 options.timeout)
    if status != 0:
        sys.exit("the healthy run failed (%s): %s%s" % (status, stdout, stderr))
    healthy = documents(os.path.join(work, "healthy"))
    with open(count_file) as f:
        total = int(f.read())
    last = options.last or total
    numbers = list(range(options.first, last + 1, options.step))
    print("allocations of the healthy run: %d; runs: %d (%s)" % (total, len(numbers), " ".join(args)), flush=True)

    def one(number):
        out = os.path.join(work, "out-%d" % number)
        status, stdout, stderr = run(program, shim, analysis, out, args, number, None, options.timeout)
        if status == "timeout":
            outcome = "timeout"
        elif status < 0:
            outcome = "signal " + signal.Signals(-status).name
        elif status == 0:
            outcome = "status 0, whole" if documents(out) == healthy else "status 0, documents differ"
        else:
            outcome = "error line" if has_error_line(stdout, stderr) else "status %d without a line" % status
        shutil.rmtree(out, ignore_errors=True)
        lines = [line for line in (stdout + stderr).splitlines() if line.strip()]
        return number, outcome, lines[-3:]

    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for number, outcome, tail in pool.map(one, numbers):
            outcomes.setdefault(outcome, []).append((number, tail))
    for outcome in sorted(outcomes):
        runs = outcomes[outcome]
        print("%-28s %d" % (outcome, len(runs)))
        if outcome not in ("status 0, whole", "error line"):
            for number, tail in runs[: options.list]:
                print("    allocation %d: %s" % (number, " | ".join(tail)))
    if not options.work:
        shutil.rmtree(work, ignore_errors=True)
    bad = [o for o in outcomes if o not in ("status 0, whole", "error line")]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
