#!/usr/bin/env python3
"""Whole-run benchmark: tarnwick against the least any tool must do.

Generates N netmail messages (1.5 KB texts, Via chains of a realistic route
network), builds a minimal reference program that lists the directory,
reads each *.msg once, looks for the own Via line with memmem and appends
one line with pwrite, and times, on identical copies of the messages:

  first run   every message new (tarnwick stamps, logs and merges them)
  rerun       every message already handled
  NOVIA       every message new, nothing written to the messages

for tarnwick with the sample node's three FLAG rules and with one rule that
matches every Via line, against the reference and against grep -lF over the
same files. Each round runs every program once, on fresh copies, so that
the machine's load falls on all alike. It prints medians of several
rounds: wall time, microseconds per message, CPU time (user and system,
from the kernel's account of each run), peak resident memory and the
ratios of both times, and for several N the cost per message of each
against the smallest N. --cores N holds every program to the same N
processors (the first N this process may use); a node on one shared core
pays the CPU time, not the wall time.

    python3 bench/run_bench.py --tarnwick build-release/tarnwick --data /work/bench-data 10000 100000
    python3 bench/run_bench.py --cores 1 --tarnwick build-release/tarnwick 100000

The data directory needs a file system block (mostly 4 KB) per message for
each copy, and two copies exist at a time: the generated set and the one
being run on. The
generated set is reused while its parameters are unchanged; it is removed
after its N unless --keep is given. Stdlib only.
"""

import argparse
import os
import random
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from multiprocessing import Pool
from pathlib import Path

OWN_ADDRESS = "2:4650/17"
PEAK = None
# The processors every timed program is held to; None: as this process.
CORES = None
GENERATOR_VERSION = "4"
# The version the reference writes into its Via lines, as the build gives it
# to tarnwick: the project's, in CMakeLists.txt.
VERSION = re.search(r"project\(tarnwick VERSION ([0-9.]+)",
                    (Path(__file__).resolve().parents[1] / "CMakeLists.txt").read_text()).group(1)

SAMPLE_FLAGS = ["FLAG H hpt/", "FLAG G ifmail", "FLAG T Tarnwick"]
EVERY_FLAG = ["FLAG H Tosser"]

PEAK_SOURCE = r"""
/* Runs a command and prints its wall time, peak resident memory and CPU
   time (user and system): the command is forked from this small process,
   so its peak and its times are its own. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 2;
  clock_gettime(CLOCK_MONOTONIC, &end);
  fprintf(stderr, "peak %.6f %ld %.6f\n", (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9,
          usage.ru_maxrss,
          (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
"""

REFERENCE_SOURCE = r"""
/* Reads every *.msg of the working directory once; a message without the
   own Via line gets one appended with a single pwrite. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* address = argc > 1 ? argv[1] : "2:4650/17";
  char needle[128];
  int needleSize = snprintf(needle, sizeof needle, "\001Via %s ", address);
  DIR* dir = opendir(".");
  if (!dir) return 1;
  size_t capacity = 0;
  char* buffer = NULL;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    size_t length = strlen(entry->d_name);
    if (length < 4 || strcasecmp(entry->d_name + length - 4, ".msg") != 0) continue;
    int fd = open(entry->d_name, O_RDWR);
    if (fd < 0) continue;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 190) {
      close(fd);
      continue;
    }
    size_t size = (size_t)status.st_size;
    if (size + 256 > capacity) {
      capacity = size + 256;
      buffer = realloc(buffer, capacity);
      if (!buffer) return 1;
    }
    if (read(fd, buffer, size) != (ssize_t)size) {
      close(fd);
      continue;
    }
    if (!memmem(buffer + 190, size - 190, needle, (size_t)needleSize)) {
      time_t now = time(NULL);
      struct tm utc;
      gmtime_r(&now, &utc);
      char line[160];
      size_t at = buffer[size - 1] == '\0' ? size - 1 : size;
      int lineSize = snprintf(line, sizeof line, "\001Via %s @%04d%02d%02d.%02d%02d%02d.UTC Tarnwick @VERSION@\r", address,
                              utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
      if (pwrite(fd, line, (size_t)lineSize + 1, (off_t)at) != lineSize + 1) return 1;
    }
    close(fd);
  }
  closedir(dir);
  free(buffer);
  return 0;
}
"""

# ------------------------------------------------------------- generator

SOFTWARE = ["NetTosser/2 1.4", "MailTosser+ 3.1.2", "Tosser/386 0.97", "BoxTosser 2.05", "FTNTosser/lnx 1.0"]
WORDS = ("the of and to in is was for on that with as by at from this have not are but route node net "
         "mail hub link message nodelist segment poll session binkd echo area point boss zone region "
         "please thanks regards update reply question answer problem work week today tomorrow").split()
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


class Network:
    """Zones of regions of nets of nodes with points; a backbone of hubs.

    A message travels from its origin (often a point) through the boss
    node, the net hub, one or two backbone hubs chosen per message and one
    of our uplinks to us: so a hub's name stands at many places of the
    route tree, as on a real node."""

    def __init__(self, messages, seed):
        rng = random.Random(seed)
        self.rng = rng
        nets_wanted = max(40, messages // 400)
        self.nets = []
        for i in range(nets_wanted):
            zone = 2 if rng.random() < 0.6 else rng.choice([1, 3, 4])
            region = rng.randint(10, 99)
            net = region * 100 + rng.randint(0, 99) if rng.random() < 0.9 else region
            self.nets.append((zone, net))
        self.nets = sorted(set(self.nets))
        self.backbone = ["%d:%d/%d" % (z, n, rng.randint(0, 5)) for z, n in rng.sample(self.nets, min(150, len(self.nets)))]
        self.uplinks = ["2:4650/1", "2:46/0", "2:5020/52"]
        self.nodes_per_net = max(20, messages // len(self.nets) // 2)
        self.routes = {}

    def origin(self):
        rng = self.rng
        zone, net = rng.choice(self.nets)
        node = rng.randint(1, self.nodes_per_net)
        point = rng.randint(1, 60) if rng.random() < 0.55 else 0
        return zone, net, node, point

    def path(self, origin):
        """The systems that write Via lines, from the origin's side to us:
        mostly the net's usual route, now and then another one."""
        rng = self.rng
        zone, net, node, point = origin
        hops = []
        if point:
            hops.append("%d:%d/%d" % (zone, net, node))
        hub = "%d:%d/%d" % (zone, net, 1 + node % 3 if net % 7 else 0)
        if not hops or hops[-1] != hub:
            hops.append(hub)
        if rng.random() < 0.9:
            route = self.routes.setdefault((zone, net), self.random_route(random.Random(zone * 100000 + net)))
        else:
            route = self.random_route(rng)
        return hops + route

    def random_route(self, rng):
        hops = [rng.choice(self.backbone) for _ in range(rng.choice([0, 1, 1, 2, 2, 3]))]
        return hops + [rng.choice(self.uplinks)]


def field(text, size):
    data = text.encode("latin-1")[: size - 1]
    return data + b"\0" * (size - len(data))


def make_body(rng, size):
    lines = []
    total = 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 13))).capitalize() + "."
        lines.append(line)
        total += len(line) + 1
        if rng.random() < 0.15:
            lines.append("")
    return lines


def make_message(network, rng, bodies, serial):
    origin = network.origin()
    zone, net, node, point = origin
    origin_text = "%d:%d/%d" % (zone, net, node) + (".%d" % point if point else "")
    days_ago = rng.randint(0, 6)
    written = time.time() - days_ago * 86400 - rng.randint(0, 86399)
    tm = time.localtime(written)
    date = "%02d %s %02d  %02d:%02d:%02d" % (tm.tm_mday, MONTHS[tm.tm_mon - 1], tm.tm_year % 100, tm.tm_hour,
                                             tm.tm_min, tm.tm_sec)
    head = (field("Sysop %d" % serial, 36) + field("Tarnwick Sysop", 36) + field("Re: routing %d" % serial, 72)
            + field(date, 20) + struct.pack("<6H", 0, 17, node, 0, net, 4650) + b"\0" * 8
            + struct.pack("<3H", 0, 0x0101, 0))
    lines = ["\x01INTL 2:4650/17 %d:%d/%d" % (zone, net, node)]
    if point:
        lines.append("\x01FMPT %d" % point)
    lines += ["\x01MSGID: %s %08x" % (origin_text, rng.getrandbits(32)), "\x01PID: GoldED+/LNX 1.1.5",
              "\x01TZUTC: 0300"]
    lines += bodies[serial % len(bodies)]
    lines += ["", "--- GoldED+/LNX 1.1.5"]
    stamp = written
    for system in [origin_text] + network.path(origin):
        stamp += rng.randint(5, 4000)
        utc = time.gmtime(stamp)
        lines.append("\x01Via %s @%04d%02d%02d.%02d%02d%02d.UTC %s" % (
            system, utc.tm_year, utc.tm_mon, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
            rng.choice(SOFTWARE)))
    return head + ("\r".join(lines) + "\r").encode("latin-1") + b"\0"


def generate_part(arguments):
    directory, first, count, total, seed = arguments
    network = Network(total, seed)
    rng = random.Random(seed * 1000003 + first)
    network.rng = rng
    bodies = [make_body(random.Random(seed + i), 1150) for i in range(64)]
    for serial in range(first, first + count):
        with open(os.path.join(directory, "%d.msg" % serial), "wb") as out:
            out.write(make_message(network, rng, bodies, serial))


def generate(directory, count, seed, jobs):
    marker = os.path.join(directory, ".generated")
    wanted = "%s %d %d\n" % (GENERATOR_VERSION, count, seed)
    if os.path.exists(marker) and open(marker).read() == wanted:
        return
    remove_tree(directory)
    os.makedirs(directory)
    print("generating %d messages in %s" % (count, directory), flush=True)
    chunk = 5000
    parts = [(directory, first, min(chunk, count + 1 - first), count, seed) for first in range(1, count + 1, chunk)]
    with Pool(jobs) as pool:
        pool.map(generate_part, parts)
    with open(marker, "w") as out:
        out.write(wanted)


# ------------------------------------------------------------- measuring


def remove_tree(path):
    # rm is much faster than shutil on a directory of a million files.
    subprocess.run(["rm", "-rf", path], check=True)


def copy_messages(source, target):
    remove_tree(target)
    subprocess.run(["cp", "-r", source, target], check=True)
    marker = os.path.join(target, ".generated")
    if os.path.exists(marker):
        os.remove(marker)
    read_every_file(target)


def read_every_file(directory):
    """Reads each file of the directory once, so that the first program
    timed on a fresh copy finds its files in memory as the ones after it
    do: on a large set the copy can push part of itself out of the page
    cache, and that program alone would pay for reading it from disk."""
    with os.scandir(directory) as entries:
        for entry in entries:
            with open(entry.path, "rb") as data:
                while data.read(1 << 20):
                    pass


def hold_to_cores():
    if CORES is not None:
        os.sched_setaffinity(0, CORES)


def timed(command, cwd):
    """Wall time in seconds, peak resident memory in KiB and CPU time in
    seconds of one run."""
    # What the run before wrote is put on disk first, so that no run pays
    # for writing back the one before it.
    subprocess.run(["sync"], check=True)
    result = subprocess.run([PEAK] + list(command), cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=hold_to_cores)
    error = result.stderr.decode(errors="replace")
    last = error.strip().splitlines()[-1] if error.strip() else ""
    if result.returncode != 0 or not last.startswith("peak "):
        sys.exit("%s failed (%d): %s" % (" ".join(map(repr, command)), result.returncode, error))
    _, elapsed, peak, cpu = last.split()
    return float(elapsed), int(peak), float(cpu)


def write_config(workdir, flags, novia):
    lines = ["ADDR " + OWN_ADDRESS, "MAIL netmail", "DATA routes.dat", "STATISTICS transit.log", "PERIOD 90",
             "OUT report.txt"] + flags
    if novia:
        lines.append("NOVIA")
    path = os.path.join(workdir, "novia.cfg" if novia else "tarnwick.cfg")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return path


def reset_state(workdir):
    for name in ["routes.dat", "report.txt", os.path.join("netmail", "transit.log")]:
        path = os.path.join(workdir, name)
        if os.path.exists(path):
            os.remove(path)


def tree_nodes(workdir):
    with open(os.path.join(workdir, "report.txt"), "rb") as report:
        return sum(1 for _ in report)


class Samples:
    def __init__(self):
        self.times = []
        self.peaks = []
        self.cpus = []

    def add(self, sample):
        self.times.append(sample[0])
        self.peaks.append(sample[1])
        self.cpus.append(sample[2])

    def median(self):
        return statistics.median(self.times)

    def cpu(self):
        return statistics.median(self.cpus)

    def peak_mib(self):
        return max(self.peaks) / 1024.0


def measure(tarnwick, reference, data, count, runs, flag_sets):
    pristine = os.path.join(data, "set-%d" % count, "pristine")
    generate(pristine, count, 20240312, min(6, os.cpu_count() or 1))
    work = os.path.join(data, "set-%d" % count, "work")
    os.makedirs(work, exist_ok=True)
    results = {}
    nodes = {}
    needle = ("\x01Via %s " % OWN_ADDRESS).encode()
    samples = {name: (Samples(), Samples(), Samples()) for name, _ in flag_sets}
    ref_first, ref_rerun, grep = Samples(), Samples(), Samples()
    netmail = os.path.join(work, "netmail")
    # Each round runs every program once, one after the other, so that a
    # change of the machine's load between rounds falls on all of them.
    for _ in range(runs):
        for name, flags in flag_sets:
            first, rerun, novia = samples[name]
            config = write_config(work, flags, False)
            novia_config = write_config(work, flags, True)
            # NOVIA never writes the messages: its fresh copy serves the
            # first run after it.
            copy_messages(pristine, netmail)
            reset_state(work)
            novia.add(timed([tarnwick, novia_config], work))
            reset_state(work)
            first.add(timed([tarnwick, config], work))
            nodes[name] = tree_nodes(work)
            rerun.add(timed([tarnwick, config], work))
        copy_messages(pristine, netmail)
        ref_first.add(timed([reference, OWN_ADDRESS], netmail))
        ref_rerun.add(timed([reference, OWN_ADDRESS], netmail))
        grep.add(timed(["grep", "-rlF", "--include=*.msg", "-e", needle, "."], netmail))
    for name, _ in flag_sets:
        results[name] = samples[name]
    remove_tree(netmail)
    return results, nodes, (ref_first, ref_rerun, grep)


def microseconds(seconds, count):
    return seconds * 1e6 / count


def print_table(count, results, nodes, reference):
    ref_first, ref_rerun, grep = reference
    print()
    print("N = %d messages" % count)
    print()
    print("| Work | tarnwick | CPU | peak | reference | CPU | peak | ratio | CPU ratio | target |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, (first, rerun, novia) in results.items():
        budget = 16 + (160 * nodes[name] + 64 * count) / 1048576.0
        print("| first run, FLAG %s | %.2f s (%.1f µs/msg) | %.2f s | %.0f MiB | %.2f s (%.1f µs/msg) | %.2f s | %.0f MiB"
              " | %.2f× | %.2f× | ≤ 2.0×, CPU ≤ 1.3× |"
              % (name, first.median(), microseconds(first.median(), count), first.cpu(), first.peak_mib(),
                 ref_first.median(), microseconds(ref_first.median(), count), ref_first.cpu(), ref_first.peak_mib(),
                 first.median() / ref_first.median(), first.cpu() / ref_first.cpu()))
        print("| rerun, FLAG %s | %.2f s (%.1f µs/msg) | %.2f s | %.0f MiB | %.2f s, grep -lF %.2f s | %.2f s | %.0f MiB"
              " | %.2f× | %.2f× | ≤ 1.2× |"
              % (name, rerun.median(), microseconds(rerun.median(), count), rerun.cpu(), rerun.peak_mib(),
                 ref_rerun.median(), grep.median(), ref_rerun.cpu(), ref_rerun.peak_mib(),
                 rerun.median() / ref_rerun.median(), rerun.cpu() / ref_rerun.cpu()))
        print("| NOVIA, FLAG %s | %.2f s (%.1f µs/msg) | %.2f s | %.0f MiB | — | — | — | %.2f× rerun | %.2f× rerun"
              " | ≤ 1.5×, CPU ≤ 1.2× |"
              % (name, novia.median(), microseconds(novia.median(), count), novia.cpu(), novia.peak_mib(),
                 novia.median() / rerun.median(), novia.cpu() / rerun.cpu()))
        peak = max(first.peak_mib(), rerun.peak_mib(), novia.peak_mib())
        print("| memory, FLAG %s | %d tree nodes | | %.0f MiB | budget 16 MiB + 160 B/node + 64 B/msg = %.0f MiB | |"
              " | %.2f× | | ≤ 1.0× |"
              % (name, nodes[name], peak, budget, peak / budget))
    sys.stdout.flush()


def print_flatness(per_message, references):
    """The cost per message of each N against the smallest N's."""
    counts = sorted(per_message)
    if len(counts) < 2:
        return
    print()
    print("Cost per message against N = %d (target: within 20%%)" % counts[0])
    print()
    print("| Work | " + " | ".join("N = %d" % count for count in counts) + " |")
    print("|---|" + "---|" * len(counts))

    def row(work, costs):
        cells = ["%.1f µs (%+.0f%%)" % (cost, 100.0 * (cost / costs[0] - 1.0)) for cost in costs]
        print("| %s | %s |" % (work, " | ".join(cells)))

    for name in per_message[counts[0]]:
        for index, work in enumerate(["first run", "rerun", "NOVIA"]):
            row("%s, FLAG %s" % (work, name), [per_message[count][name][index] for count in counts])
    # The programs compared against, on the same files: how much of a
    # growth the machine's own cost per file accounts for.
    for index, work in enumerate(["reference, first run", "reference, rerun", "grep -lF"]):
        row(work, [references[count][index] for count in counts])
    sys.stdout.flush()


def cache_drops():
    """The kernel log's lines on dropped caches, where the log is readable.

    A run after such a drop reads its files from disk, not from the page
    cache, and takes about twice as long: a median that took one in is
    no measure of the program."""
    try:
        result = subprocess.run(["dmesg"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    except OSError:
        return None
    if result.returncode != 0:
        return None
    return [line for line in result.stdout.decode(errors="replace").splitlines() if "drop_caches" in line]


def print_cache_drops(before):
    after = cache_drops()
    if before is None or after is None:
        return
    # The log only grows while the machine runs; a log that was cleared
    # or wrapped in between shows every drop it still holds.
    new = after[len(before):] if after[:len(before)] == before else after
    print()
    if not new:
        print("The kernel log shows no dropped page cache during the benchmark.")
        return
    print("The kernel log shows the page cache dropped during the benchmark (%s); the runs after a drop"
          " read their files from disk:" % ("once" if len(new) == 1 else "%d times" % len(new)))
    for line in new:
        print("    " + line.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("counts", nargs="*", type=int, default=[10000, 100000, 1000000])
    parser.add_argument("--tarnwick", default="build/tarnwick")
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "tarnwick-bench"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--flags", choices=["sample", "every", "both"], default="both")
    parser.add_argument("--keep", action="store_true", help="keep the generated messages")
    parser.add_argument("--cores", type=int, help="hold every program to this many processors")
    options = parser.parse_args()

    global CORES
    usable = sorted(os.sched_getaffinity(0))
    if options.cores is not None:
        if not 1 <= options.cores <= len(usable):
            sys.exit("--cores must be between 1 and %d here" % len(usable))
        CORES = usable[:options.cores]
        print("Every program held to %d processor%s (%s)."
              % (len(CORES), "" if len(CORES) == 1 else "s", ", ".join(map(str, CORES))))
    else:
        print("Every program may use this process's %d processors." % len(usable))

    tarnwick = os.path.abspath(options.tarnwick)
    if not os.access(tarnwick, os.X_OK):
        sys.exit("no program at %s (build it first, e.g. make BUILD=build-release)" % tarnwick)
    os.makedirs(options.data, exist_ok=True)
    reference = os.path.join(options.data, "reference")
    source = reference + ".c"
    with open(source, "w") as out:
        out.write(REFERENCE_SOURCE.replace("@VERSION@", VERSION))
    subprocess.run(["cc", "-O2", "-o", reference, source], check=True)
    global PEAK
    PEAK = os.path.join(options.data, "peak")
    with open(PEAK + ".c", "w") as out:
        out.write(PEAK_SOURCE)
    subprocess.run(["cc", "-O2", "-o", PEAK, PEAK + ".c"], check=True)

    flag_sets = []
    if options.flags in ("sample", "both"):
        flag_sets.append(("sample", SAMPLE_FLAGS))
    if options.flags in ("every", "both"):
        flag_sets.append(("every", EVERY_FLAG))
    drops_before = cache_drops()
    per_message = {}
    references = {}
    for count in options.counts:
        results, nodes, ref = measure(tarnwick, reference, options.data, count, options.runs, flag_sets)
        print_table(count, results, nodes, ref)
        per_message[count] = {name: [microseconds(samples.median(), count) for samples in runs]
                              for name, runs in results.items()}
        references[count] = [microseconds(samples.median(), count) for samples in ref]
        if not options.keep:
            remove_tree(os.path.join(options.data, "set-%d" % count))
    print_flatness(per_message, references)
    print_cache_drops(drops_before)


if __name__ == "__main__":
    main()
