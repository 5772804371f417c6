#!/usr/bin/env python3
"""Fault tests of the finished program: runs killed at chosen points and at
random moments and then run again, overlapping runs, a tosser still writing
while the scan runs, full disks, FIFOs in every file role, a database
link swapped during a run, too few descriptors or too little memory, and a
message the disk cannot read.

Usage: run_faults.py TARNWICK [scenario...]

Every scenario builds its own node in a temporary directory and checks the
end state against a clean run of the same messages: the same database
bytes, every message holding its text and exactly one own Via line, and at
most one statistics line per message (none missing except the one a kill
caught between its stamp and its line). The figures are printed at the end.
"""

import errno
import fcntl
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

OWN = "2:5020/3"
# The version the build gives the program: the project's, in CMakeLists.txt.
VERSION = re.search(rb"project\(tarnwick VERSION ([0-9.]+)",
                    (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_bytes()).group(1)
OWN_LINE = re.compile(rb"\x01Via 2:5020/3 @\d{8}\.\d{6}(?:\.UTC)? Tarnwick " + re.escape(VERSION) + rb"\r")
OWN_STAMP_END = re.compile(OWN_LINE.pattern + rb"\0", re.S)
RUN_TIMEOUT = 20
FAKETIME = shutil.which("faketime")

figures = {"kills": 0, "trees_equal": 0, "damaged": 0, "duplicated": 0, "missing": 0}


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


# ------------------------------------------------------------------ fixture

def message_bytes(index, rng, size=0):
    """A netmail message from a node of its own, arrived over 1 to 4 hops;
    padded to size bytes when that is given."""
    net, node = 100 + index // 500, 1 + index % 500
    header = bytearray(190)
    for offset, field, text in ((0, 36, b"Sysop"), (36, 36, b"Sysop"), (72, 72, b"test %d" % index),
                                (144, 20, b"23 Dec 26  10:00:00")):
        header[offset:offset + len(text)] = text[:field - 1]
    for offset, value in ((166, 3), (168, node), (172, net), (174, 5020)):
        header[offset:offset + 2] = value.to_bytes(2, "little")
    text = b"\x01INTL 2:5020/3 2:%d/%d\r" % (net, node)
    text += b"Hello %d.\r--- Tosser\r * Origin: node (2:%d/%d)\r" % (index, net, node)
    hops = [b"2:%d/%d" % (net, node)]
    for _ in range(rng.randint(0, 3)):
        hops.append(b"2:%d/%d" % (rng.choice((5020, 5030, 463)), rng.randint(1, 6)))
    for hop in hops:
        text += b"\x01Via %s @20261223.100000 Tosser 1.0\r" % hop
    body = bytes(header) + text + b"\0"
    if size > len(body):
        body = bytes(header) + b"x" * (size - len(body) - 1) + b"\r" + text + b"\0"
    assert size == 0 or len(body) == size
    return body


class Node:
    """A node on disk: configuration, one netmail directory, database, log."""

    def __init__(self, root, count, seed=1, mail=None, data=None, log=None, size=0):
        self.root = root
        self.mail = mail or os.path.join(root, "netmail")
        self.data = data or os.path.join(root, "routes.dat")
        self.log = log or os.path.join(root, "transit.log")
        self.report = os.path.join(root, "report.txt")
        self.config = os.path.join(root, "tarnwick.cfg")
        os.makedirs(self.mail, exist_ok=True)
        rng = random.Random(seed)
        self.messages = {}
        for index in range(count):
            name = "%d.msg" % (index + 1)
            self.messages[name] = message_bytes(index, rng, size)
            with open(os.path.join(self.mail, name), "wb") as out:
                out.write(self.messages[name])
        self.write_config()

    def write_config(self, extra=""):
        with open(self.config, "w") as out:
            out.write("ADDR %s\nMAIL %s\nDATA %s\nSTATISTICS %s\nOUT %s\nFLAG T Tosser\n%s" %
                      (OWN, self.mail, self.data, self.log, self.report, extra))

    def environment(self, point=None, lock_wait=None):
        env = dict(os.environ)
        env["USER_INI"] = os.path.join(self.root, "profile")
        env.pop("TARNWICK_TEST_POINT", None)
        if point:
            env["TARNWICK_TEST_POINT"] = point
        if lock_wait is not None:
            env["TARNWICK_TEST_LOCK_WAIT"] = str(lock_wait)
        return env

    def start(self, binary, point=None, lock_wait=None, preexec=None, clock=None):
        env = self.environment(point, lock_wait)
        command = [binary, self.config]
        if clock:
            # faketime preloads itself; a sanitized build must not refuse it.
            command = [FAKETIME, "-f", clock] + command
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                preexec_fn=preexec)

    def run(self, binary, point=None, lock_wait=None, preexec=None, clock=None):
        process = self.start(binary, point, lock_wait, preexec, clock)
        out, err = process.communicate(timeout=RUN_TIMEOUT)
        return process.returncode, out.decode("latin-1"), err.decode("latin-1")

    def message(self, name):
        with open(os.path.join(self.mail, name), "rb") as source:
            return source.read()

    def database(self):
        with open(self.data, "rb") as source:
            return source.read()

    def log_origins(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, "rb") as source:
            return [line.split()[0] for line in source.read().splitlines() if line.strip()]

    def leftovers(self):
        return [name for name in os.listdir(os.path.dirname(self.data))
                if name.startswith("." + os.path.basename(self.data) + ".tarnwick-")]


def origin_of(index):
    return b"2:%d/%d" % (100 + index // 500, 1 + index % 500)


def stamped_as_expected(original, now):
    """The original text, then exactly one own Via line, then its NUL."""
    # The text compared as bytes: a pattern made of a large message is slow.
    text = original[:-1]
    return now.startswith(text) and OWN_STAMP_END.fullmatch(now, len(text)) is not None


def audit(node, clean_database, allowed_missing):
    """Compares a node with a clean run's result; adds to the figures."""
    damaged = sum(1 for name, original in node.messages.items()
                  if not stamped_as_expected(original, node.message(name)))
    origins = node.log_origins()
    expected = [origin_of(i) for i in range(len(node.messages))]
    duplicated = len(origins) - len(set(origins))
    missing = len(set(expected) - set(origins))
    tree_equal = node.database() == clean_database
    figures["damaged"] += damaged
    figures["duplicated"] += duplicated
    figures["missing"] += missing
    figures["trees_equal"] += 1 if tree_equal else 0
    check(damaged == 0, "%d messages not holding their text and one own Via line" % damaged)
    check(duplicated == 0, "%d log lines duplicated" % duplicated)
    check(missing <= allowed_missing, "%d log lines missing (at most %d allowed)" % (missing, allowed_missing))
    check(tree_equal, "database differs from a clean run's")
    check(not node.leftovers(), "temporary files left: %s" % node.leftovers())
    check(not os.path.exists(node.data + ".stamps"), "the stamp record outlived a save")


def clean_reference(binary, base, count, seed=1, size=0):
    node = Node(os.path.join(base, "clean"), count, seed, size=size)
    status, out, err = node.run(binary)
    check(status == 0, "clean run failed: %s" % err)
    audit(node, node.database(), 0)
    figures["trees_equal"] -= 1  # the reference itself is no comparison
    return node.database()


# ---------------------------------------------------------------- scenarios

def scenario_kill_points(binary, base):
    """SIGKILL at chosen points of a run, then a normal run."""
    count = 300
    clean = clean_reference(binary, base, count)
    points = ["merged:1", "merged:150", "merged:300", "save:1", "saved:1",
              "stamped:1", "stamped:150", "stamped:300"]
    for number, point in enumerate(points):
        node = Node(os.path.join(base, "kill%d" % number), count)
        # The database exists, as on a node after its first run: the save
        # the kill meets is the one at the end of the run, after the stamps.
        os.rename(node.mail, node.mail + ".away")
        node.run(binary)
        check(os.path.exists(node.data), "creating the database failed")
        os.rename(node.mail + ".away", node.mail)
        status, _, _ = node.run(binary, point=point + ":kill")
        check(status == -signal.SIGKILL, "%s: run was not killed (status %s)" % (point, status))
        figures["kills"] += 1
        if point == "save:1":
            check(node.leftovers(), "a kill inside the save leaves its temporary file")
        status, _, err = node.run(binary)
        check(status == 0, "%s: rerun failed: %s" % (point, err))
        # Only a kill between a stamp and its log line loses that line.
        audit(node, clean, 1 if point.startswith("stamped:") else 0)


def scenario_kill_random(binary, base):
    """SIGKILL at random moments, up to three kills in a row, then a run."""
    count = 800
    clean = clean_reference(binary, base, count, seed=2)
    started = time.monotonic()
    probe = Node(os.path.join(base, "probe"), count, seed=2)
    probe.run(binary)
    duration = time.monotonic() - started
    rng = random.Random(7)
    for number in range(8):
        node = Node(os.path.join(base, "random%d" % number), count, seed=2)
        kills = 0
        for _ in range(rng.randint(1, 3)):
            process = node.start(binary)
            time.sleep(rng.uniform(0, duration))
            process.send_signal(signal.SIGKILL)
            process.communicate(timeout=RUN_TIMEOUT)
            if process.returncode == -signal.SIGKILL:
                kills += 1
        figures["kills"] += kills
        status, _, err = node.run(binary)
        check(status == 0, "rerun after random kills failed: %s" % err)
        audit(node, clean, kills)


def scenario_overlapping(binary, base):
    """Two and five runs started at once end as one run would."""
    count = 600
    clean = clean_reference(binary, base, count, seed=3)
    for runs in (2, 5):
        node = Node(os.path.join(base, "overlap%d" % runs), count, seed=3)
        processes = [node.start(binary) for _ in range(runs)]
        for process in processes:
            _, err = process.communicate(timeout=RUN_TIMEOUT)
            check(process.returncode == 0, "overlapping run failed: %s" % err.decode("latin-1"))
        audit(node, clean, 0)


def scenario_busy_lock(binary, base):
    """A run that cannot have the lock touches nothing."""
    node = Node(os.path.join(base, "busy"), 20)
    with open(node.report, "w") as out:
        out.write("last report\n")
    for held, named in ((node.data + ".lock", node.data + ".lock"), (os.path.join(node.mail, "tarnwick.lck"), node.mail)):
        fd = os.open(held, os.O_RDONLY | os.O_CREAT, 0o600)
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            status, _, err = node.run(binary, lock_wait=1)
        finally:
            os.close(fd)
        check(status == 1, "busy lock: status %s" % status)
        check(err == "Another run is working on [%s]\n" % named, "busy lock message: %r" % err)
        check(not os.path.exists(node.data) and not os.path.exists(node.log), "busy lock: files touched")
        check(all(node.message(name) == body for name, body in node.messages.items()), "busy lock: message changed")
        with open(node.report) as source:
            check(source.read() == "last report\n", "busy lock: report touched")
    # Once the lock is free the run works, and the lock file stays harmless.
    status, _, err = node.run(binary)
    check(status == 0, "after the lock: %s" % err)


def scenario_writer(binary, base):
    """A tosser appending in pieces while runs follow one another."""
    node = Node(os.path.join(base, "writer"), 0)
    rng = random.Random(4)
    bodies = {"%d.msg" % (i + 1): message_bytes(i, rng) for i in range(150)}
    node.messages = bodies
    done = threading.Event()

    def write_messages():
        for name, body in bodies.items():
            cut = sorted(random.Random(name).sample(range(191, len(body) - 1), 2))
            pieces = [body[:190], body[190:cut[0]], body[cut[0]:cut[1]], body[cut[1]:]]
            with open(os.path.join(node.mail, name), "wb", buffering=0) as out:
                for piece in pieces:
                    out.write(piece)
                    time.sleep(0.005)
        done.set()

    writer = threading.Thread(target=write_messages)
    writer.start()
    runs = 0
    while not done.is_set():
        status, _, err = node.run(binary)
        check(status == 0, "run beside the writer failed: %s" % err)
        runs += 1
    writer.join()
    status, _, err = node.run(binary)
    check(status == 0, "last run failed: %s" % err)
    check(runs > 3, "the runs did not overlap the writer")
    damaged = sum(1 for name, body in bodies.items() if not stamped_as_expected(body, node.message(name)))
    figures["damaged"] += damaged
    check(damaged == 0, "%d messages damaged by a stamp beside the writer" % damaged)
    origins = node.log_origins()
    check(len(origins) == len(set(origins)) == len(bodies), "writer: log has %d lines" % len(origins))


class FullDisk:
    """A tiny file system at path (tmpfs); not mounted where that is not
    allowed, and then a file-size limit stands in for it."""

    def __init__(self, path, size):
        self.path = path
        os.makedirs(path, exist_ok=True)
        # TARNWICK_FAULT_NO_TMPFS=1 tries the file-size limit where tmpfs works.
        self.mounted = not os.environ.get("TARNWICK_FAULT_NO_TMPFS") and subprocess.call(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", path],
                                       stderr=subprocess.DEVNULL) == 0

    def fill(self):
        fd = os.open(os.path.join(self.path, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while True:
                os.write(fd, b"\0" * 4096)
        except OSError:
            pass
        finally:
            os.close(fd)

    def free(self):
        os.remove(os.path.join(self.path, "filler"))

    def close(self):
        if self.mounted:
            subprocess.call(["umount", self.path])


def file_size_limit(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # the program itself must ignore it
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


# Messages just below a page, so that a stamp needs room a full disk lacks
# (the own Via line adds some 50 bytes).
FULL_DISK_MESSAGE = 4070
# A save that finds no room says so with the system's reason ("No space
# left on device", "File too large"), as the last line of the run's errors.
SAVE_FAILED = r"Can not write database \[%s\]: [^\n]+\n$"


def scenario_full_disk(binary, base):
    """DATA, the statistics log, MAIL and the run log each on a full disk; a
    later run completes."""
    count = 20
    clean = clean_reference(binary, base, count, seed=5, size=FULL_DISK_MESSAGE)
    for role in ("data", "log", "mail", "runlog"):
        root = os.path.join(base, "full-" + role)
        os.makedirs(root)
        disk = FullDisk(os.path.join(root, "disk"), 1 << 20)
        try:
            place = {role: os.path.join(disk.path, {"data": "routes.dat", "log": "transit.log",
                                                     "mail": "netmail"}[role])} if role != "runlog" else {}
            node = Node(root, count, seed=5, size=FULL_DISK_MESSAGE, **place)
            run_log = os.path.join(disk.path, "tarnwick.log")
            if role == "runlog":
                node.write_config("LOG %s\n" % run_log)
            # The database exists before the disk fills (a node's first run,
            # which ends at the netmail directory it cannot find).
            os.rename(node.mail, node.mail + ".away")
            node.run(binary)
            check(os.path.exists(node.data), "creating the database failed")
            os.rename(node.mail + ".away", node.mail)
            preexec = None
            if role == "runlog":
                # Older lines fill the log to within a line or two of a page
                # (tmpfs) or of the limit.
                with open(run_log, "wb") as out:
                    out.write(b"x" * 8000 + b"\n")
            if disk.mounted:
                disk.fill()
            else:
                # The limit lies below the full database, which is saved
                # before any stamp (DATA); above the messages, their stamps
                # and the database, just at the end of a long log (log);
                # within the stamp of every message (MAIL).
                if role == "log":
                    with open(node.log, "wb") as out:
                        out.write(b"x" * 8000 + b"\n")
                preexec = file_size_limit({"data": 1000, "log": 8010, "mail": FULL_DISK_MESSAGE + 20,
                                           "runlog": 8010}[role])
            status, out, err = node.run(binary, preexec=preexec)
            check(status != -signal.SIGXFSZ, "%s: killed by the file-size limit" % role)
            unchanged = all(node.message(n) == b for n, b in node.messages.items())
            if role == "data":
                record = node.data + ".stamps"
                check(status == 1 and re.search(SAVE_FAILED % re.escape(node.data), err),
                      "full DATA: status %s, %r" % (status, err))
                if err.startswith("Can not write stamp record [%s]: " % record):
                    # No room for the record either: no message may carry a
                    # stamp the record does not hold.
                    check(unchanged and not node.log_origins()[1:], "full DATA: a message stamped or logged")
                else:
                    # The record took the stamps; the next run merges those
                    # messages again.
                    stamped = all(stamped_as_expected(b, node.message(n)) for n, b in node.messages.items())
                    check(re.fullmatch(SAVE_FAILED % re.escape(node.data), err) and stamped and os.path.exists(record),
                          "full DATA: messages stamped %s, record %s, %r" % (stamped, os.path.exists(record), err))
            elif role == "log":
                check(status == 1 and err.startswith("Can not write statistics log [%s]: " % node.log),
                      "full log: status %s, %r" % (status, err))
                check(unchanged, "full log: a message stamped")
                if not disk.mounted:
                    check(os.path.getsize(node.log) == 8001, "full log: a fragment of a line was left")
            elif role == "mail":
                # Every message named with the system's reason; the report is
                # still printed.
                reason = os.strerror(errno.ENOSPC if disk.mounted else errno.EFBIG)
                said = ["Can not stamp message [%s]: %s" % (os.path.join(os.path.realpath(node.mail), name), reason)
                        for name in sorted(node.messages, key=lambda name: int(name.split(".")[0]))]
                check(status == 1 and unchanged and err.splitlines() == said,
                      "full MAIL: status %s, messages unchanged %s, %r" % (status, unchanged, err))
                check(os.path.getsize(node.report) > 0, "full MAIL: no report")
            else:
                stamped = all(stamped_as_expected(b, node.message(n)) for n, b in node.messages.items())
                check(status == 1 and stamped and err == "Can not write log file %s: %s\n" %
                      (run_log, os.strerror(errno.ENOSPC if disk.mounted else errno.EFBIG)),
                      "full run log: status %s, messages stamped %s, %r" % (status, stamped, err))
            if disk.mounted:
                disk.free()
            elif role == "log":
                os.remove(node.log)
            elif role == "runlog":
                os.remove(run_log)
            status, _, err = node.run(binary)
            check(status == 0, "%s: run with room failed: %s" % (role, err))
            audit(node, clean, 0)
        finally:
            disk.close()


def expect_no_hang(node, binary, what, status_wanted, error_part):
    try:
        status, out, err = node.run(binary)
    except subprocess.TimeoutExpired:
        raise Failure("%s: the run hangs" % what)
    check(status == status_wanted, "%s: status %s (%r)" % (what, status, err))
    check(error_part in err + out, "%s: no %r in %r" % (what, error_part, err))
    return out


def scenario_fifos(binary, base):
    """A FIFO in every file role gives its message instead of a hang."""
    roles = {
        "config": ("Can not open configuration file", 1),
        "data": ("Can not read database", 1),
        "log": ("Can not write statistics log", 1),
        "out": ("Can not create output file", 0),
        "profile": ("", 0),
    }
    for role, (message, status) in roles.items():
        node = Node(os.path.join(base, "fifo-" + role), 10)
        target = {"config": node.config, "data": node.data, "log": node.log, "out": node.report,
                  "profile": os.path.join(node.root, "profile")}[role]
        if os.path.exists(target):
            os.remove(target)
        os.mkfifo(target)
        expect_no_hang(node, binary, "FIFO as " + role, status, message)
        if role == "log":
            check(all(node.message(n) == b for n, b in node.messages.items()), "FIFO log: a message was stamped")


def scenario_swapped_link(binary, base):
    """DATA as a link swapped during the run: no other file is written."""
    node = Node(os.path.join(base, "link"), 30)
    real = os.path.join(node.root, "real.dat")
    victim = os.path.join(node.root, "victim")
    os.symlink(real, node.data)
    status, _, err = node.run(binary)
    check(status == 0, "run through the link: %s" % err)
    with open(real, "rb") as source:
        before = source.read()
    with open(victim, "wb") as out:
        out.write(b"not a database")
    # New messages, so the second run has something to merge.
    for index in range(30, 40):
        name = "%d.msg" % (index + 1)
        with open(os.path.join(node.mail, name), "wb") as out:
            out.write(message_bytes(index, random.Random(index)))
    process = node.start(binary, point="merged:1:1500")
    time.sleep(0.7)
    os.remove(node.data)
    os.symlink(victim, node.data)
    out, err = process.communicate(timeout=RUN_TIMEOUT)
    check(process.returncode == 1, "swapped link: status %s" % process.returncode)
    check(err.decode() == "Can not write database [%s]\n" % node.data, "swapped link: %r" % err)
    with open(victim, "rb") as source:
        check(source.read() == b"not a database", "the file the link was swapped to was written")
    with open(real, "rb") as source:
        check(source.read() == before, "the loaded database changed")
    # Stamped before the save, with their stamps in the record beside the
    # database: with the link put back, the next run merges them again and
    # ends as a clean run of all the messages would.
    check(all(OWN_LINE.search(node.message("%d.msg" % (i + 1))) for i in range(30, 40)),
          "the new messages were not stamped")
    check(os.path.exists(real + ".stamps"), "no stamp record beside the database after the failed save")
    os.remove(node.data)
    os.symlink(real, node.data)
    status, _, err = node.run(binary)
    check(status == 0 and not os.path.exists(real + ".stamps"), "the run after the link: %s %r" % (status, err))
    clean = Node(os.path.join(base, "link-clean"), 30)
    for index in range(30, 40):
        with open(os.path.join(clean.mail, "%d.msg" % (index + 1)), "wb") as out:
            out.write(message_bytes(index, random.Random(index)))
    status, _, err = clean.run(binary)
    check(status == 0, "clean run: %s" % err)
    with open(real, "rb") as source:
        check(source.read() == clean.database(), "the database differs from a clean run's")


def resource_limit(kind, limit):
    def apply():
        resource.setrlimit(kind, (limit, limit))
    return apply


def enlarge_first_message(node, size):
    """Makes 1.msg a message of some size bytes, its text padded in front."""
    body = node.messages["1.msg"]
    node.messages["1.msg"] = body[:190] + b"x" * (size - len(body)) + body[190:]
    with open(os.path.join(node.mail, "1.msg"), "wb") as out:
        out.write(node.messages["1.msg"])


def expect_heard(node, what, status, err):
    """Every message left unstamped is named on the error stream, and the
    run's status says so; each stamped one has its one log line."""
    mail = os.path.realpath(node.mail)
    named = {line.split("]")[0].rsplit("/", 1)[-1] for line in err.splitlines()
             if line.startswith("Can not stamp message [%s/" % mail)}
    unstamped = {name for name, body in node.messages.items() if not stamped_as_expected(body, node.message(name))}
    left = {name for name in unstamped if node.message(name) != node.messages[name]}
    check(not left, "%s: messages neither stamped nor as they were: %s" % (what, sorted(left)))
    check(unstamped <= named, "%s: %d messages left unstamped in silence" % (what, len(unstamped - named)))
    check(status != 0 if unstamped else True, "%s: status %s with messages unstamped" % (what, status))
    check(len(node.log_origins()) == len(node.messages) - len(unstamped),
          "%s: %d log lines for %d stamped messages" % (what, len(node.log_origins()),
                                                          len(node.messages) - len(unstamped)))


def scenario_few_resources(binary, base):
    """Too few descriptors, or too little memory for a large message: what
    is not stamped is heard; a later run completes."""
    # No more room than the message itself: its read cannot have it.
    large = room = 60 << 20
    probe = Node(os.path.join(base, "probe"), 5, seed=6)
    if probe.run(binary, preexec=resource_limit(resource.RLIMIT_AS, room))[0] != 0:
        # A sanitizer's runtime reserves more address space than the limit
        # and, short of descriptors, takes its own checks for faults.
        raise Skipped("the program does not run under an address-space limit (a sanitizer's build)")

    count = 300
    clean = clean_reference(binary, base, count, seed=4)
    for limit in (8, 9, 10, 12, 16):
        node = Node(os.path.join(base, "files%d" % limit), count, seed=4)
        os.rename(node.mail, node.mail + ".away")
        node.run(binary)
        os.rename(node.mail + ".away", node.mail)
        status, _, err = node.run(binary, preexec=resource_limit(resource.RLIMIT_NOFILE, limit))
        expect_heard(node, "%d descriptors" % limit, status, err)
        status, _, err = node.run(binary)
        check(status == 0, "%d descriptors: run with room failed: %s" % (limit, err))
        audit(node, clean, 0)

    clean_node = Node(os.path.join(base, "memory-clean"), 5, seed=5)
    enlarge_first_message(clean_node, large)
    check(clean_node.run(binary)[0] == 0, "clean run of a large message failed")
    node = Node(os.path.join(base, "memory"), 5, seed=5)
    enlarge_first_message(node, large)
    status, _, err = node.run(binary, preexec=resource_limit(resource.RLIMIT_AS, room))
    check(not stamped_as_expected(node.messages["1.msg"], node.message("1.msg")),
          "the large message was read under the limit after all")
    expect_heard(node, "memory", status, err)
    status, _, err = node.run(binary)
    check(status == 0, "memory: run with room failed: %s" % err)
    audit(node, clean_node.database(), 0)


# Built for the read_error scenario and preloaded: each read of the file whose
# name ends in $TARNWICK_FAIL_READ fails with EIO, as a disk that cannot give
# a file's bytes fails it.
FAILING_READ = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int failing(int fd) {
  const char *end = getenv("TARNWICK_FAIL_READ");
  char link[64], target[4096];
  ssize_t size;
  size_t length;
  if (end == NULL) return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  size = readlink(link, target, sizeof target - 1);
  if (size < 0) return 0;
  target[size] = '\0';
  length = strlen(end);
  return (size_t)size >= length && strcmp(target + size - length, end) == 0;
}

#define FAILING_READ(name)                                                   \
  ssize_t name(int fd, void *data, size_t size, off_t offset) {             \
    static ssize_t (*next)(int, void *, size_t, off_t);                     \
    if (failing(fd)) {                                                      \
      errno = EIO;                                                          \
      return -1;                                                            \
    }                                                                       \
    if (next == NULL) next = (ssize_t(*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, #name); \
    return next(fd, data, size, offset);                                    \
  }
FAILING_READ(pread)
FAILING_READ(pread64)
"""


def preloaded_library(base, name, code):
    """Builds code as a library to preload; Linux only, with a C compiler."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not sys.platform.startswith("linux") or compiler is None:
        raise Skipped("a failing read is preloaded on Linux only, built with a C compiler")
    source = os.path.join(base, name + ".c")
    library = os.path.join(base, name + ".so")
    with open(source, "w") as out:
        out.write(code)
    subprocess.run([compiler, "-shared", "-fPIC", "-o", library, source, "-ldl"], check=True)
    return library


def preloading(env, library):
    env["LD_PRELOAD"] = library
    # A sanitized build must not refuse the preloaded library.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def scenario_read_error(binary, base):
    """A message the disk cannot give is named with the system's reason and
    fails every run while that lasts; the other messages are handled, the
    message itself is left as it was, and once it reads again one more run
    ends as a clean one."""
    library = preloaded_library(base, "failing_read", FAILING_READ)

    count = 40
    clean = clean_reference(binary, base, count, seed=8)
    node = Node(os.path.join(base, "read-error"), count, seed=8)
    env = preloading(node.environment(), library)
    env["TARNWICK_FAIL_READ"] = "/7.msg"
    expected = "Can not stamp message [%s/7.msg]: %s" % (os.path.realpath(node.mail), os.strerror(errno.EIO))
    for attempt in ("first", "second"):
        process = subprocess.run([binary, node.config], capture_output=True, env=env, timeout=RUN_TIMEOUT)
        err = process.stderr.decode("latin-1")
        check(expected in err.splitlines(), "%s run with a failing read: %r" % (attempt, err))
        expect_heard(node, "%s run with a failing read" % attempt, process.returncode, err)
        check(node.message("7.msg") == node.messages["7.msg"], "the message that could not be read was changed")
    status, _, err = node.run(binary)
    check(status == 0 and err == "", "the read works again: %s %r" % (status, err))
    audit(node, clean, 0)


# Built for the stream_read_error scenario and preloaded: once a stream of
# the file whose name ends in $TARNWICK_FAIL_STREAM has given its first
# bytes, its descriptor is swapped for one of /proc/self/mem, whose reads at
# offset 0 fail with EIO: the next time the C library asks the system for
# more of the file, the disk fails it, and goes on failing it.
FAILING_STREAM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void fail_from_here(FILE *stream) {
  const char *end = getenv("TARNWICK_FAIL_STREAM");
  char link[64], target[4096];
  ssize_t size;
  size_t length;
  int failing;
  if (end == NULL || ftello(stream) <= 0) return;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  size = readlink(link, target, sizeof target - 1);
  if (size < 0) return;
  target[size] = '\0';
  length = strlen(end);
  if ((size_t)size < length || strcmp(target + size - length, end) != 0) return;
  failing = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (failing < 0) return;
  dup2(failing, fileno(stream));
  close(failing);
}

size_t fread(void *data, size_t size, size_t count, FILE *stream) {
  static size_t (*next)(void *, size_t, size_t, FILE *);
  if (next == NULL) next = (size_t(*)(void *, size_t, size_t, FILE *))dlsym(RTLD_NEXT, "fread");
  fail_from_here(stream);
  return next(data, size, count, stream);
}

int getc(FILE *stream) {
  static int (*next)(FILE *);
  if (next == NULL) next = (int (*)(FILE *))dlsym(RTLD_NEXT, "getc");
  fail_from_here(stream);
  return next(stream);
}
"""


def scenario_stream_read_error(binary, base):
    """A configuration, database or statistics log whose read fails part way
    is named with the system's reason and fails the run or the view; it is
    never taken for a file that ends there. Once it reads again one more run
    ends as a clean one."""
    library = preloaded_library(base, "failing_stream", FAILING_STREAM)
    count = 300
    node = Node(os.path.join(base, "stream"), count, seed=9)
    reason = os.strerror(errno.EIO)

    def run_failing(name, *options):
        env = preloading(node.environment(), library)
        env["TARNWICK_FAIL_STREAM"] = name
        process = subprocess.run([binary] + list(options) + [node.config], capture_output=True, env=env,
                                 timeout=RUN_TIMEOUT)
        return process.returncode, process.stdout.decode("latin-1"), process.stderr.decode("latin-1")

    # The configuration's first block of the stream's reading ends at a
    # line's end; NOVIA stands after it. Read as if it ended there, the run
    # would stamp every message.
    with open(node.config) as source:
        lines = source.read().splitlines(True)
    head = "".join(lines[:3])
    room = 4096 - len(head)
    padding = ""
    while room - len(padding) > 62:
        padding += ";" + "x" * 60 + "\n"
    padding += ";" * (room - len(padding) - 1) + "\n"
    configuration = head + padding + "".join(lines[3:]) + "NOVIA\n"
    with open(node.config, "w") as out:
        out.write(configuration)
    for options in ((), ("--check",), ("--routes",)):
        status, _, err = run_failing("/tarnwick.cfg", *options)
        check(status == 1 and err == "Can not read configuration file %s: %s\n" % (node.config, reason),
              "configuration read failing %s: status %s, %r" % (options, status, err))
    check(all(node.message(name) == body for name, body in node.messages.items()) and not os.path.exists(node.data),
          "a run with a configuration read failing touched the node")
    node.write_config()

    # The first run creates the database; its second block fails later.
    status, _, err = node.run(binary)
    check(status == 0, "first run: %s" % err)
    saved = node.database()
    check(len(saved) > 8192, "the database is too small to fail part way")
    fresh = {"%d.msg" % (count + i + 1): message_bytes(count + i, random.Random(i)) for i in range(5)}
    for name, body in fresh.items():
        with open(os.path.join(node.mail, name), "wb") as out:
            out.write(body)
    said = "Can not read database [%s]: %s" % (node.data, reason)
    for options, expected in (((), said + "\n"), (("--routes=json",), said + " [%d]\n" % errno.EIO),
                              (("--check",), "DATA [%s]: can not be read: %s\n" % (node.data, reason))):
        status, out, err = run_failing("/routes.dat", *options)
        check(status == 1 and err == expected, "database read failing %s: status %s, %r" % (options, status, err))
    check(node.database() == saved, "a run with the database read failing changed it")
    check(all(node.message(name) == body for name, body in fresh.items()),
          "a run with the database read failing stamped a message")

    # A log longer than one piece of its reading.
    with open(node.log, "rb") as source:
        logged = source.read()
    with open(node.log, "ab") as out:
        while out.tell() < 3 << 16:
            out.write(logged)
    for options in (("--transit",), ("--transit=json",), ("--html", os.path.join(node.root, "page.html"))):
        status, out, err = run_failing("/transit.log", *options)
        check(status == 1 and out == "" and
              err == "Can not read statistics log [%s]: %s [%d]\n" % (node.log, reason, errno.EIO),
              "statistics log read failing %s: status %s, %r" % (options, status, err))
    check(not os.path.exists(os.path.join(node.root, "page.html")), "a page was written from a log read short")
    with open(node.log, "wb") as out:
        out.write(logged)

    # Read again, the node ends as a clean run of all the messages.
    node.messages.update(fresh)
    status, _, err = node.run(binary)
    check(status == 0 and err == "", "the reads work again: %s %r" % (status, err))
    clean_node = Node(os.path.join(base, "stream-clean"), count, seed=9)
    for name, body in fresh.items():
        with open(os.path.join(clean_node.mail, name), "wb") as out:
            out.write(body)
    check(clean_node.run(binary)[0] == 0, "clean run failed")
    audit(node, clean_node.database(), 0)


def scenario_wrong_clock(binary, base):
    """A clock two months behind for one run changes no day; a clock ten
    years ahead keeps the database it started from beside it, restored with
    one mv, and writes through no link planted there."""
    if not FAKETIME:
        raise Skipped("faketime is not installed")
    node = Node(os.path.join(base, "clock"), 60)
    node.write_config("PERIOD 60\n")
    status, _, err = node.run(binary)
    check(status == 0, "first run: %s" % err)
    first = node.database()

    status, _, err = node.run(binary, clock="-63d")
    check(status == 0, "clock behind: status %s (%r)" % (status, err))
    check(re.fullmatch(r"Clock is behind the database: \d+ entries dated after today kept as they are\n", err),
          "clock behind: %r" % err)
    check(node.database() == first, "a run with the clock behind changed the database")
    status, _, err = node.run(binary)
    check(status == 0 and err == "", "clock right again: %s %r" % (status, err))
    check(node.database() == first, "the clock right again lost routes or days")

    kept = node.data + ".bak"
    victim = os.path.join(node.root, "victim")
    with open(victim, "wb") as out:
        out.write(b"not the database")
    os.symlink(victim, kept)
    os.chmod(node.data, 0o640)
    if os.geteuid() == 0:
        os.chown(node.data, 65534, 65534)
    status, _, err = node.run(binary, clock="+3650d")
    check(status == 0, "clock ahead: status %s (%r)" % (status, err))
    found = re.fullmatch(r"Expired (\d+) of (\d+) routes; the database before this run is kept as \[(.*)\]\n", err)
    check(found and found.group(1) == found.group(2) and int(found.group(1)) >= 8 and found.group(3) == kept,
          "clock ahead: %r" % err)
    with open(kept, "rb") as source:
        check(source.read() == first, "the kept database is not the one before the run")
    check(not os.path.islink(kept), "the kept database went through the planted link")
    with open(victim, "rb") as source:
        check(source.read() == b"not the database", "the file the planted link points to was written")
    data_status, kept_status = os.stat(node.data), os.stat(kept)
    check((kept_status.st_mode, kept_status.st_uid, kept_status.st_gid) ==
          (data_status.st_mode, data_status.st_uid, data_status.st_gid), "the kept database's owner or mode differ")
    check(node.leftovers() == [], "leftovers: %r" % node.leftovers())

    os.replace(kept, node.data)
    status, _, err = node.run(binary)
    check(status == 0 and err == "", "after the mv: %s %r" % (status, err))
    check(node.database() == first, "the restored database lost routes")

    # New mail under a shifted clock is stamped and logged like any other:
    # the read and the stamp must see the same file times.
    rng = random.Random(7)
    fresh = {"%d.msg" % (100 + i): message_bytes(100 + i, rng) for i in range(5)}
    for name, body in fresh.items():
        with open(os.path.join(node.mail, name), "wb") as out:
            out.write(body)
    lines = len(node.log_origins())
    status, _, err = node.run(binary, clock="+1d")
    check(status == 0 and err == "", "a day ahead: %s %r" % (status, err))
    check(all(stamped_as_expected(body, node.message(name)) for name, body in fresh.items()),
          "new messages under a shifted clock were not stamped")
    check(len(node.log_origins()) == lines + len(fresh), "new messages under a shifted clock were not logged")


SCENARIOS = {
    "kill_points": scenario_kill_points,
    "kill_random": scenario_kill_random,
    "overlapping": scenario_overlapping,
    "busy_lock": scenario_busy_lock,
    "writer": scenario_writer,
    "full_disk": scenario_full_disk,
    "fifos": scenario_fifos,
    "swapped_link": scenario_swapped_link,
    "wrong_clock": scenario_wrong_clock,
    "few_resources": scenario_few_resources,
    "read_error": scenario_read_error,
    "stream_read_error": scenario_stream_read_error,
}


def run_scenarios(scenarios, argv, width=13):
    """Runs the scenarios named after the binary in argv (all without
    names), each in a temporary directory of its own; 1 if any failed."""
    binary = os.path.abspath(argv[1])
    chosen = argv[2:] or list(scenarios)
    failed = []
    skipped = []
    for name in chosen:
        base = tempfile.mkdtemp(prefix="tarnwick-fault-%s." % name)
        started = time.monotonic()
        try:
            scenarios[name](binary, base)
            print("ok   %-*s %.1f s" % (width, name, time.monotonic() - started))
        except Failure as failure:
            print("FAIL %-*s %s" % (width, name, failure))
            failed.append(name)
        except Skipped as reason:
            print("skip %-13s %s" % (name, reason))
            skipped.append(name)
        finally:
            shutil.rmtree(base, ignore_errors=True)
    print("kills %(kills)d, trees equal to a clean run's %(trees_equal)d, messages damaged %(damaged)d, "
          "log lines duplicated %(duplicated)d, missing %(missing)d" % figures)
    if failed:
        return 1
    # 77: ctest's skip, when nothing was left to run.
    return 77 if len(skipped) == len(chosen) else 0


if __name__ == "__main__":
    sys.exit(run_scenarios(SCENARIOS, sys.argv))
