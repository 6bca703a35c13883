#!/usr/bin/env python3
"""Unfinished TQF analyses whose data file ends in zeros, converted by one or more programs side by side.

Two sweeps, each over analyses of 20 spectra (cycles of one MS1 and two MS2 spectra) that tqf_sample_writer writes:

  damaged   Every storage of profiles (Int32, UInt32, Real32, Real64, compressed with --plugin) and line spectra of
            40 and 400 peaks with and without widths, their summaries computed by the writer. The data file of the
            unfinished analysis is zeroed from each of: 0 to 8 bytes before the end of every record of the last
            spectra, every byte of the last line records' ends and heads, and every boundary of 512 and 4,096
            bytes. Each copy is converted (mzXML, line and profile spectra) and every spectrum compared with the
            closed analysis's: one whose values changed (or that is missing) is counted where no line names it (left
            out, or the one the doubt line names); one whose records the zeros left as they were (they covered zero
            bytes only) is counted where it is left out.
  healthy   Nothing damaged: the file ends in a last peak of intensity 0 (no widths) or of width 0.0, under
            summaries the writer computed or gave of its own (the same values given, a sum added in double
            precision or in reverse order, none, a sum of half or 1.5 times, a largest twice, a sum, largest or last
            position 1 % above, a sum 1 % above with a range up to 1 % above the largest), of 40 and 400 peaks and
            every line type. Every spectrum is whole: each one left out is counted.

  timing    The writer's sample run of 300 spectra, unfinished, followed by --tail MiB of zeros (written, not a
            hole; --shape adds options of the writer), converted by every program in turn, --rounds times (each
            round in another order): the median
            wall and CPU time of each, and the median of each round's ratio to the first program's time; with
            strace, the read calls of one run of each.

  tqf_zero_sweep.py --writer BUILD/qado/qadotqf/testing/tqf_sample_writer --program new=BUILD/marovex/marovex
                    --program old=OTHER/marovex [--plugin BUILD/qado/qadocompression/test-plugins/full]
                    [--sweep damaged|healthy|both|timing] [--jobs 4] [--work DIR] [--quick]
                    [--tail 512] [--rounds 21] [--mode 0] [--cpus 5-7]

Prints one table per sweep: per program, the zeroed tails, the spectra changed without a line, those missing without
a line, the untouched spectra left out, the conversions with a doubt line and those that ended with an error line
(which writes no spectrum and names what is wrong: counted apart, --verbose prints it).
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

COUNT = 20
FRAME = 12
LINE, SCAN, CONDITION = 0x1002, 0x1001, 0x2002
PLUGIN_GUID = "5e2b8c1a-3f4d-4e6a-9b7c-1d2e3f4a5b6c"


def damaged_shapes(plugin):
    shapes = [("profiles " + s, ["--no-line", "--points", "1000", "--storage", s], True)
              for s in ("int32", "uint32", "real32", "real64")]
    if plugin:
        shapes.append(("profiles compressed", ["--no-line", "--points", "1000", "--compressor",
                                               plugin + ":" + PLUGIN_GUID], True))
    for peaks in (40, 400):
        for widths in (False, True):
            shapes.append(("%d peaks%s" % (peaks, " with widths" if widths else ""),
                           ["--peaks", str(peaks), "--points", "20"] + (["--widths", "varied"] if widths else []),
                           False))
    # Besides: summaries of the writer's own (a sum 1 % above the peaks'), which no covered value may explain.
    for widths in (False, True):
        shapes.append(("40 peaks%s, own sum" % (" with widths" if widths else ""),
                       ["--peaks", "40", "--points", "20", "--scale", "sum=1.01"]
                       + (["--widths", "varied"] if widths else []), False))
    return shapes


def healthy_shapes(quick):
    summaries = [("computed", []), ("given", ["--summary", "given"]), ("double", ["--summary", "double"]),
                 ("reverse", ["--summary", "reverse"]), ("unset", ["--summary", "unset"]),
                 ("sum x0.5", ["--scale", "sum=0.5"]), ("sum x1.5", ["--scale", "sum=1.5"]),
                 ("largest x2", ["--scale", "largest=2"]), ("sum +1 %", ["--scale", "sum=1.01"]),
                 ("largest +1 %", ["--scale", "largest=1.01"]), ("last position +1 %", ["--scale", "last=1.01"]),
                 ("sum +1 %, range to largest +1 %", ["--scale", "sum=1.01,largest=1.01"])]
    ends = [("no widths, last intensity 0", ["--last-zero", "intensity"]),
            ("widths 2.5, last width 0.0", ["--widths", "2.5", "--last-zero", "width"])]
    shapes = []
    for summary, summary_options in summaries:
        for peaks in ((40,) if quick else (40, 400)):
            for end, end_options in ends:
                for line_type in (("df",) if quick else ("df", "dd", "ff")):
                    shapes.append(("%s; %d peaks; %s; %s" % (summary, peaks, end, line_type),
                                   ["--peaks", str(peaks), "--points", "20", "--line-type", line_type] + end_options
                                   + summary_options))
    return shapes


def records(analysis):
    """(type, number, offset, size) of every record the index side file names, in file order."""
    index = open(os.path.join(analysis, "analysis.tqf_idx"), "rb").read()
    data = open(os.path.join(analysis, "analysis.tqf"), "rb").read()
    found = {}
    at = 0
    while at + 48 <= len(index):
        size, tag, total = struct.unpack_from("<III", index, at)
        if size == 12 and tag == 0xBFA05001 and total == 48:
            kind, _, number, _, offset = struct.unpack_from("<IIIIQ", index, at + FRAME)
            if offset + 8 <= len(data):
                found[offset] = (kind, number, offset, struct.unpack_from("<I", data, offset)[0])
            at += total
        else:
            at += 1
    return sorted(found.values(), key=lambda r: r[2])


def zero_starts(analysis, profile_only):
    length = os.path.getsize(os.path.join(analysis, "analysis.tqf"))
    named = records(analysis)
    last = [r for r in named if r[1] >= COUNT - 2 and r[0] in (LINE, SCAN, CONDITION)]
    starts = set()
    for _, _, offset, size in last:
        starts.update(offset + size - b for b in range(0, 9))
    for kind, number, offset, size in last:
        if kind == LINE and number >= COUNT - 1:
            starts.update(range(offset, offset + min(size, 120)))
            starts.update(range(max(offset, offset + size - 120), offset + size))
    first = min(r[2] for r in named if r[1] >= 1 and r[0] in (LINE, SCAN, CONDITION))
    starts.update(range((first + 511) // 512 * 512, length, 512))
    return sorted(s for s in starts if 0 < s < length)


def scans(text):
    """Retention time -> (peaks, precursor m/z) of each scan of an mzXML document."""
    found = {}
    pieces = text.split("<scan ")[1:]
    for piece in pieces:
        time = re.search(r'retentionTime="([^"]*)"', piece)
        peaks = re.search(r"<peaks [^>]*>([^<]*)</peaks>", piece)
        precursor = re.search(r"<precursorMz[^>]*>([^<]*)</precursorMz>", piece)
        found[time.group(1) if time else ""] = (peaks.group(1) if peaks else "",
                                                precursor.group(1) if precursor else "")
    return found


NUMBERS = re.compile(r"spectr(?:um|a) ((?:\d+(?:, )?)+)")


def named(output):
    """The spectra the warning lines name as left out, and the one the doubt line names."""
    lost, doubted = set(), None
    for line in output.splitlines():
        if not line.startswith("WARNING: "):
            continue
        doubt = re.search(r": spectrum (\d+): the last \d+ bytes of the file are zeros", line)
        if doubt:
            doubted = int(doubt.group(1))
        elif "not converted" in line:
            for match in NUMBERS.finditer(line):
                lost.update(int(n) for n in match.group(1).split(", ") if n)
    return lost, doubted


class Runner:
    def __init__(self, work, plugin):
        self.work = work
        self.user = os.path.join(work, "user.ini")
        self.machine = os.path.join(work, "machine.ini")
        with open(self.machine, "w") as out:
            out.write("[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:/usr/share/openms/CV/psi-ms.obo\n"
                      "UO=sz:/usr/share/openms/CV\n")
            if plugin:
                out.write("[SOFTWARE\\Tarvel Fennorak\\QADO\\Compression]\nLocation=sz:%s\n" % plugin)
        self.home = os.path.join(work, "home")
        os.makedirs(self.home, exist_ok=True)

    def convert(self, program, analysis, profile, where):
        out = os.path.join(where, "converted.mzXML")
        if os.path.exists(out):
            os.remove(out)
        environment = dict(os.environ, HOME=self.home, MAROVEX_REGISTRY_USER=self.user,
                           MAROVEX_REGISTRY_MACHINE=self.machine)
        run = subprocess.run([program, "-a", analysis, "-o", out, "-mode", "0"] + (["-raw", "1"] if profile else []),
                             capture_output=True, text=True, env=environment, timeout=300)
        text = open(out).read() if run.returncode == 0 and os.path.exists(out) else ""
        return run.returncode, run.stdout + run.stderr, scans(text)


def write(writer, where, options, unfinished):
    if os.path.exists(where):
        shutil.rmtree(where)
    os.makedirs(where)
    subprocess.run([writer, where, str(COUNT)] + options + (["--unfinished"] if unfinished else []), check=True,
                   capture_output=True)


def judge(runner, program, analysis, healthy, profile, where, untouched):
    """Counts for one conversion: changed unnamed, missing unnamed, untouched left out, doubt said, rc."""
    rc, output, converted = runner.convert(program, analysis, profile, where)
    if rc != 0:
        # An error line names what is wrong; no spectrum is written.
        errors = [line for line in output.splitlines() if "Error" in line]
        return 0, 0, 0, False, (errors[0] if errors else output.strip()[-200:]), []
    lost, doubted = named(output)
    changed = []
    missing = untouched_lost = 0
    for number, (time, values) in enumerate(healthy, start=1):
        got = converted.get(time)
        if got is None and number not in lost:
            missing += 1
        if got != values and number not in lost and number != doubted:
            changed.append(number)
        if number in untouched and (got is None or number in lost):
            untouched_lost += 1
    return len(changed), missing, untouched_lost, doubted is not None, "", changed


def damaged_case(args, runner, programs, shape, base, healthy, start, index):
    _, _, profile_only = shape
    where = os.path.join(args.work, "case%d" % index)
    if os.path.exists(where):
        shutil.rmtree(where)
    shutil.copytree(base, where)
    data = os.path.join(where, "analysis.tqf")
    original = open(data, "rb").read()
    with open(data, "r+b") as out:
        out.seek(start)
        out.write(b"\0" * (len(original) - start))
    # The spectra whose records the zeros left as they were.
    touched = set()
    for _, number, offset, size in records(base):
        if any(original[max(start, offset):offset + size]):
            touched.add(number)
    untouched = set(range(1, COUNT + 1)) - touched
    results = {}
    for name, program in programs:
        counts = [0, 0, 0, 0, 0]
        for profile in ((True,) if profile_only else (False, True)):
            judged = judge(runner, program, where, healthy[profile], profile, where, untouched)
            for k, value in enumerate(judged[:4]):
                counts[k] += int(value)
            if judged[5] and args.verbose:
                print("  %s, zeros from %d of %d, %s: spectra %s changed, unnamed" % (
                    name, start, len(original), "profiles" if profile else "lines", judged[5]), flush=True)
            if judged[4]:
                counts[4] += 1
                if args.verbose:
                    print("  %s, zeros from %d, %s: %s" % (name, start, "profiles" if profile else "lines",
                                                           judged[4]), flush=True)
        results[name] = counts
    shutil.rmtree(where)
    return results


def sweep_damaged(args, runner, programs):
    totals = {name: [0, 0, 0, 0, 0, 0, 0] for name, _ in programs}
    for shape in damaged_shapes(args.plugin):
        label, options, profile_only = shape
        if args.only and args.only not in label:
            continue
        closed = os.path.join(args.work, "closed")
        base = os.path.join(args.work, "unfinished")
        write(args.writer, closed, options, False)
        write(args.writer, base, options, True)
        healthy = {}
        for profile in ((True,) if profile_only else (False, True)):
            rc, output, converted = runner.convert(programs[0][1], closed, profile, args.work)
            assert rc == 0 and len(converted) == COUNT, output
            healthy[profile] = sorted(converted.items(), key=lambda item: float(item[0].strip("PTS")))
        starts = zero_starts(base, profile_only)
        if args.quick:
            starts = starts[::7]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(damaged_case, args, runner, programs, shape, base, healthy, start, i)
                       for i, start in enumerate(starts)]
            shape_totals = {name: [0, 0, 0, 0, 0] for name, _ in programs}
            for future in futures:
                for name, counts in future.result().items():
                    shape_totals[name] = [a + b for a, b in zip(shape_totals[name], counts)]
        conversions = len(starts) * (1 if profile_only else 2)
        for name, counts in shape_totals.items():
            print("%-26s %-5s %5d tails: %4d changed unnamed, %4d missing unnamed, %4d untouched left out, "
                  "%4d doubt lines, %3d failed" % ((label, name, len(starts)) + tuple(counts)), flush=True)
            totals[name] = ([totals[name][0] + len(starts), totals[name][1] + conversions]
                            + [a + b for a, b in zip(totals[name][2:], counts)])
    print("\n| program | zeroed tails | conversions | changed without a line | missing without a line | untouched "
          "spectra left out | with a doubt line | ended with an error line |")
    print("|---|---|---|---|---|---|---|---|")
    for name, values in totals.items():
        print("| %s | %d | %d | %d | %d | %d | %d | %d |" % ((name,) + tuple(values)))


def healthy_case(args, runner, programs, shape, index):
    label, options = shape
    where = os.path.join(args.work, "healthy%d" % index)
    write(args.writer, where, options, True)
    results = {}
    for name, program in programs:
        rc, output, converted = runner.convert(program, where, False, where)
        lost, doubted = named(output)
        results[name] = (COUNT - len(converted) if rc == 0 else COUNT, len(lost), doubted is not None, rc != 0)
    shutil.rmtree(where)
    return label, results


def sweep_healthy(args, runner, programs):
    shapes = [shape for shape in healthy_shapes(args.quick) if not args.only or args.only in shape[0]]
    totals = {name: [0, 0, 0, 0] for name, _ in programs}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for label, results in pool.map(lambda item: healthy_case(args, runner, programs, item[1], item[0]),
                                       enumerate(shapes)):
            print("%-70s " % label + "  ".join("%s: %d left out, %d named%s" % (
                name, missing, lost, ", doubt" if doubted else "") for name, (missing, lost, doubted, _) in
                results.items()), flush=True)
            for name, values in results.items():
                totals[name] = [a + int(b) for a, b in zip(totals[name], values)]
    print("\n| program | healthy shapes | spectra left out | of them named | runs with a doubt line | runs not ending "
          "with 0 |")
    print("|---|---|---|---|---|---|")
    for name, (missing, lost, doubts, failed) in totals.items():
        print("| %s | %d | %d | %d | %d | %d |" % (name, len(shapes), missing, lost, doubts, failed))


def run_timed(command, environment, cpus):
    """Wall and CPU seconds of one run of `command`."""
    start = time.perf_counter()
    process = subprocess.Popen((["taskset", "-c", cpus] if cpus else []) + command, env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s ended with %d" % (command, os.waitstatus_to_exitcode(status)))
    return wall, usage.ru_utime + usage.ru_stime


def read_calls(command, environment):
    """read and pread64 calls of one run, counted by strace; empty without strace."""
    if shutil.which("strace") is None:
        return ""
    summary = os.path.join(tempfile.mkdtemp(prefix="strace-"), "calls")
    subprocess.run(["strace", "-f", "-c", "-o", summary] + command, env=environment, capture_output=True)
    calls = {}
    for line in open(summary):
        fields = line.split()
        if fields and fields[-1] in ("read", "pread64"):
            calls[fields[-1]] = int(fields[3])
    shutil.rmtree(os.path.dirname(summary))
    return ", ".join("%s %d" % item for item in sorted(calls.items()))


def sweep_timing(args, runner, programs):
    analysis = os.path.join(args.work, "tail")
    write(args.writer, analysis, ["--zero-tail", str(args.tail)] + args.shape.split(), True)
    output = os.path.join(args.work, "timed")
    environment = dict(os.environ, HOME=runner.home, MAROVEX_REGISTRY_USER=runner.user,
                       MAROVEX_REGISTRY_MACHINE=runner.machine)

    def command(program):
        return [program, "-a", analysis, "-o", output, "-mode", str(args.mode)]

    def clear():
        for name in os.listdir(args.work):
            if name.startswith("timed"):
                path = os.path.join(args.work, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)

    times = {name: [] for name, _ in programs}
    for round_ in range(args.rounds + 1):
        order = programs if round_ % 2 == 0 else list(reversed(programs))
        for name, program in order:
            clear()
            measured = run_timed(command(program), environment, args.cpus)
            if round_ > 0:  # the first round warms the page cache
                times[name].append(measured)
    clear()
    first = programs[0][0]
    print("\n| program | %d MiB of zeros, -mode %d: wall (median) | CPU (median) | wall against %s (median of %d "
          "rounds' ratios) | read calls |" % (args.tail, args.mode, first, args.rounds))
    print("|---|---|---|---|---|")
    for name, program in programs:
        walls = [w for w, _ in times[name]]
        cpus = [c for _, c in times[name]]
        ratios = [w / times[first][k][0] for k, (w, _) in enumerate(times[name])]
        calls = read_calls(command(program), environment)
        clear()
        print("| %s | %.3f s | %.3f s | %.3f (%.3f to %.3f) | %s |" % (
            name, statistics.median(walls), statistics.median(cpus), statistics.median(ratios), min(ratios),
            max(ratios), calls))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--program", action="append", required=True, help="NAME=PATH")
    parser.add_argument("--plugin", help="the folder of the test compressor plug-in (COMPRESSOR_<guid>.so)")
    parser.add_argument("--sweep", choices=("damaged", "healthy", "both", "timing"), default="both")
    parser.add_argument("--tail", type=int, default=512, help="timing: MiB of zeros after the last record")
    parser.add_argument("--rounds", type=int, default=21, help="timing: paired rounds")
    parser.add_argument("--mode", type=int, default=0, help="timing: the -mode of the conversions")
    parser.add_argument("--cpus", help="timing: the processors the runs are pinned to (taskset)")
    parser.add_argument("--shape", default="", help="timing: further options of the writer, e.g. \"--peaks 40 "
                        "--widths 2.5 --last-zero width\" for a last record whose last value is 0")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--work")
    parser.add_argument("--quick", action="store_true", help="every 7th tail, fewer healthy shapes")
    parser.add_argument("--only", help="only the shapes whose name holds this text")
    parser.add_argument("--verbose", action="store_true",
                        help="the error line of every run that fails, the spectra each run changes unnamed")
    args = parser.parse_args()
    programs = [tuple(p.split("=", 1)) for p in args.program]
    made = args.work is None
    args.work = args.work or tempfile.mkdtemp(prefix="tqf-zero-sweep-")
    os.makedirs(args.work, exist_ok=True)
    try:
        runner = Runner(args.work, args.plugin)
        if args.sweep in ("damaged", "both"):
            sweep_damaged(args, runner, programs)
        if args.sweep in ("healthy", "both"):
            sweep_healthy(args, runner, programs)
        if args.sweep == "timing":
            sweep_timing(args, runner, programs)
    finally:
        if made:
            shutil.rmtree(args.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
