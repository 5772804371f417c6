#!/usr/bin/env python3
"""Netmail routed through a small network of real crashmail nodes reaches our
node's *.MSG netmail area; tarnwick then stamps, logs and maps it.

Usage: crashmail_network.py PATH-TO-TARNWICK

Exit status 0 when every check passed, 1 on the first failed check, 77 when
crashmail is not installed (ctest reports the test as skipped).  Set
TARNWICK_INTEROP_KEEP=1 to keep the temporary directory for inspection; it is
always kept, and its path printed, when a check fails.

The network, every system a crashmail instance with its own configuration,
inbound, outbound and *.MSG netmail area in a fresh temporary directory:

    2:5020/1.5 (point) -> 2:5020/1 -> 2:5020/2 -> 2:5020/3 (our node)
                          2:5030/7 -> 2:5030/1 -> 2:5020/3
                          2:5030/9 -> 2:5030/1

Each system routes every netmail not addressed to itself to the system to its
right.  The test moves each outbound packet into the inbound of the system the
packet header names and tosses there, until nothing is in flight; our node
imports into its netmail area, which tarnwick scans.  A second network,
2:5020/2 -> 2:5020/3, has our node's crashmail keep a highwater record in
that area (see below).

What crashmail 1.7 (Debian) does, as seen on this machine, and what the checks
below rely on:

- Via lines.  A system adds one line when it routes a netmail (from a tossed
  packet or from a scan of its own netmail area), appended after the text:
  "\\x01Via <addr> @YYYYMMDD.HHMMSS CrashMail II/Linux 1.7\\r".  The address is
  zone:net/node, with ".point" only for a point; the time is local wall-clock
  time and never carries ".UTC", whatever TZ says (TZ only moves the clock).
  The system that imports a netmail adds no line, so the message that reaches
  our node carries the lines of every system before it and none of its own.
  A Via line written by another program (ours, at 2:5030/9) is passed on
  untouched and crashmail's own follows it.
- Kludges.  INTL is always written, also within one zone; FMPT only for a
  point origin; no TOPT for a node destination; MSGID as crashwrite made it
  ("2:5020/1.0 2a5ee300": always with a point part).  The first kludge (INTL,
  or FMPT for a point) stands right at offset 190 with no carriage return
  before it; the Via lines always follow a carriage return.
- Line ends and terminator.  Lines end with a single carriage return, the
  text ends with one, and exactly one NUL byte closes the file.  So our Via
  line goes in without a prefix, right before that NUL.
- Header.  The name and subject fields hold uninitialised bytes after their
  terminating NUL (stack garbage, different on every import), so nothing may
  rely on a header field past its NUL.  The eight bytes at offset 176 hold
  the destination and origin zone and point.  The date text is FTS-0001's
  "DD Mon YY  HH:MM:SS" in local time, two blanks before the time.  An
  imported message gets the attribute Sent (0x0008) added to what the packet
  carried (Private, 0x0001; Local is dropped on the way), which is how
  crashmail's own scan knows not to export it again.
- File names.  Imported messages are numbered from 2.msg; crashmail never
  writes 1.msg unless MSG_HIGHWATER is configured, and its scan never exports
  1.msg, highwater or not.
- Highwater record.  With MSG_HIGHWATER the scan (not the toss) keeps the
  number of the highest message in the area in 1.msg: from "CrashMail II"
  to "All", subject "HighWater mark", attribute Private and Sent, every
  address field 0 (zone, net, node and point, origin and destination), the
  mark in the replyTo field, the date that of the writing, and a text that
  is one NUL: 191 bytes, with stack garbage after the NULs of the name
  fields.  A scan of an empty area writes no record; a scan that leaves the
  mark where it was leaves the file alone; a scan that moves it (new mail
  came in) rewrites 1.msg in place and truncates it, so whatever another
  program appended is gone.  Stamping the record would therefore count it
  again after every rewrite.  tarnwick recognises it (1.msg in any letter
  case, no text, from net 0 node 0) and leaves it alone: no Via line, no
  statistics line, nothing in the route tree.  The second network of this
  test, 2:5020/2 -> 2:5020/3 with MSG_HIGHWATER at our node, shows this
  with tarnwick runs before and after crashmail moves the mark.
- The *.MSG scanner exports only messages that lack Sent, and sets Sent on
  what it exported (its documentation adds: only lower-case *.msg names).
- crashwrite makes its message identifiers from the clock, and crashmail's
  duplicate check works on them; DUPEMODE IGNORE keeps two messages written
  at once from being taken for duplicates.
"""

import calendar
import datetime
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP = 77
OUR_ADDRESS = "2:5020/3"
HEADER_SIZE = 190
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def show(data):
    """Bytes as a readable literal for failure messages."""
    return repr(bytes(data))


# --- FTN addresses ----------------------------------------------------------

def parse_address(text):
    zone, rest = text.split(":")
    net, rest = rest.split("/")
    node, _, point = rest.partition(".")
    return int(zone), int(net), int(node), int(point or 0)


def format_address(zone, net, node, point=0):
    text = f"{zone}:{net}/{node}"
    return f"{text}.{point}" if point else text


def address_4d(text):
    """crashmail wants 4D node patterns in its configuration."""
    return "%d:%d/%d.%d" % parse_address(text)


# --- the network --------------------------------------------------------------

class System:
    """One crashmail installation: configuration, inbound, outbound, areas."""

    def __init__(self, root, name, address, uplink, highwater=False):
        self.name = name
        self.address = address
        self.uplink = uplink
        self.highwater = highwater
        self.home = root / name
        self.inbound = self.home / "inbound"
        self.outbound = self.home / "outbound"
        self.netmail = self.home / "netmail"
        self.bad = self.home / "bad"
        self.prefs = self.home / "crashmail.prefs"
        for directory in (self.inbound, self.outbound, self.netmail, self.bad,
                          self.home / "temp", self.home / "packets"):
            directory.mkdir(parents=True)
        self.write_prefs()

    def write_prefs(self):
        home = self.home
        # Our node has no uplink; it routes to a neighbour only so that the
        # configuration is complete.  Nothing is ever routed from it here.
        route_to = address_4d(self.uplink or "2:5020/2")
        lines = [
            f'SYSOP "Sysop of {self.address}"',
            f'LOGFILE "{home}/crashmail.log"',
            "LOGLEVEL 3",
            f'DUPEFILE "{home}/crashmail.dupes" 200',
            "DUPEMODE IGNORE",
            "LOOPMODE LOG",
            "DEFAULTZONE 2",
            f'INBOUND "{self.inbound}"',
            f'OUTBOUND "{self.outbound}"',
            f'TEMPDIR "{home}/temp"',
            f'CREATEPKTDIR "{home}/temp"',
            f'PACKETDIR "{home}/packets"',
            f'STATSFILE "{home}/crashmail.stats"',
            f"AKA {self.address}",
            'DOMAIN "FidoNet"',
            f'NODE {route_to} "" ""',
            f'ROUTE "*:*/*.*" "{route_to}" {self.address}',
            f'NETMAIL "NETMAIL" {self.address} MSG "{self.netmail}"',
            f'AREA "BAD" {self.address} MSG "{self.bad}"',
        ]
        if self.highwater:
            lines.append("MSG_HIGHWATER")
        self.prefs.write_text("\n".join(lines) + "\n")

    def crashmail(self, *arguments):
        result = subprocess.run(["crashmail", "SETTINGS", str(self.prefs), *arguments],
                                cwd=self.home, capture_output=True, text=True,
                                errors="replace", timeout=60)
        check(result.returncode == 0,
              f"crashmail {' '.join(arguments)} at {self.address} ended with "
              f"status {result.returncode}:\n{result.stdout}{result.stderr}")
        return result.stdout

    def crashwrite(self, from_name, to_name, to_address, subject, text):
        text_file = self.home / "temp" / "message.txt"
        text_file.write_text(text)
        result = subprocess.run(
            ["crashwrite", "DIR", str(self.inbound),
             "FROMNAME", from_name, "FROMADDR", self.address,
             "TONAME", to_name, "TOADDR", to_address,
             "SUBJECT", subject, "TEXT", str(text_file)],
            cwd=self.home, capture_output=True, text=True, errors="replace", timeout=60)
        check(result.returncode == 0,
              f"crashwrite at {self.address} ended with status {result.returncode}:\n"
              f"{result.stdout}{result.stderr}")
        # The system's own tosser picks the packet up and routes it.
        self.crashmail("TOSS")

    def write_local_netmail(self, number, from_name, to_name, to_address, subject, body):
        """A netmail as a mail reader leaves it in the area, for crashmail SCAN."""
        dest = parse_address(to_address)
        orig = parse_address(self.address)
        header = (fixed_text(from_name, 36) + fixed_text(to_name, 36)
                  + fixed_text(subject, 72) + fixed_text(msg_date_text(time.time()), 20))
        attribute_private_local = 0x0001 | 0x0100
        header += struct.pack("<6H4H3H", 0, dest[2], orig[2], 0, orig[1], dest[1],
                              dest[0], orig[0], dest[3], orig[3],
                              0, attribute_private_local, 0)
        assert len(header) == HEADER_SIZE
        kludges = b"\x01INTL %s %s\r" % (format_address(*dest[:3]).encode(),
                                         format_address(*orig[:3]).encode())
        if orig[3]:
            kludges += b"\x01FMPT %d\r" % orig[3]
        kludges += b"\x01MSGID: %s %08x\r" % (self.address.encode(), number)
        path = self.netmail / f"{number}.msg"
        path.write_bytes(header + kludges + body.encode() + b"\r\0")
        return path

    def outbound_packets(self):
        """Packets waiting in the outbound; anything else there is an error."""
        packets = []
        for directory in sorted(self.home.glob("outbound*")):
            for path in sorted(directory.rglob("*")):
                if path.is_dir():
                    continue
                check(re.fullmatch(r"[0-9a-f]{8}\.[ocdh]ut", path.name) is not None,
                      f"unexpected file {path} in the outbound of {self.address} "
                      "(only unpacked netmail packets were expected)")
                packets.append(path)
        return packets


def fixed_text(text, size):
    data = text.encode()
    assert len(data) < size
    return data + b"\0" * (size - len(data))


def msg_date_text(seconds):
    t = time.localtime(seconds)
    return "%02d %s %02d  %02d:%02d:%02d" % (t.tm_mday, MONTHS[t.tm_mon - 1], t.tm_year % 100,
                                             t.tm_hour, t.tm_min, t.tm_sec)


def packet_destination(data):
    """The destination address in a type 2+ packet header."""
    check(len(data) >= 58 and struct.unpack_from("<H", data, 18)[0] == 2,
          f"not a type 2 packet: {show(data[:58])}")
    dest_node = struct.unpack_from("<H", data, 2)[0]
    dest_net = struct.unpack_from("<H", data, 22)[0]
    q_dest_zone = struct.unpack_from("<H", data, 36)[0]
    dest_zone = struct.unpack_from("<H", data, 48)[0]
    dest_point = struct.unpack_from("<H", data, 52)[0]
    return format_address(dest_zone or q_dest_zone, dest_net, dest_node, dest_point)


class Network:
    def __init__(self, root):
        self.root = root
        self.systems = {}
        self.delivered = 0

    def add(self, name, address, uplink, highwater=False):
        system = System(self.root, name, address, uplink, highwater)
        self.systems[address] = system
        return system

    def pump(self):
        """Moves packets from outbounds to inbounds and tosses until all is quiet."""
        for _ in range(20):
            moved = False
            for system in self.systems.values():
                for packet in system.outbound_packets():
                    data = packet.read_bytes()
                    destination = packet_destination(data)
                    check(destination in self.systems,
                          f"{system.address} sent a packet to {destination}, "
                          "which is not in the network")
                    self.delivered += 1
                    target = self.systems[destination]
                    (target.inbound / f"{self.delivered:08x}.pkt").write_bytes(data)
                    packet.unlink()
                    moved = True
            for system in self.systems.values():
                if any(system.inbound.glob("*.pkt")):
                    system.crashmail("TOSS")
                    leftover = [p.name for p in system.inbound.iterdir()]
                    check(not leftover, f"{system.address} left {leftover} in its inbound")
            if not moved:
                return
        raise CheckFailed("packets still in flight after 20 rounds")

    def check_nothing_bad(self):
        for system in self.systems.values():
            bad = sorted(p.name for p in system.bad.iterdir())
            check(not bad, f"crashmail at {system.address} put {bad} into its BAD area")


# --- *.MSG files ----------------------------------------------------------------

def text_end(data):
    """Offset of the NUL that ends the text, or the file's end without one."""
    end = data.find(b"\0", HEADER_SIZE)
    return len(data) if end < 0 else end


def message_text(data):
    return data[HEADER_SIZE:text_end(data)]


def header_text(data, offset, size):
    return data[offset:offset + size].split(b"\0", 1)[0].decode("latin-1")


def subject_of(data):
    return header_text(data, 72, 72)


def date_text_of(data):
    return header_text(data, 144, 20)


def via_lines(data):
    return [line for line in message_text(data).split(b"\r") if line.startswith(b"\x01Via ")]


CRASHMAIL_VIA = re.compile(rb"\x01Via (\S+) @\d{8}\.\d{6} CrashMail II/\S+ \S+")
# The version the build gives the program: the project's, in CMakeLists.txt.
VERSION = re.search(rb"project\(tarnwick VERSION ([0-9.]+)",
                    (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_bytes()).group(1)
TARNWICK_VIA = re.compile(rb"\x01Via (\S+) @(\d{8}\.\d{6})(\.UTC)? Tarnwick " + re.escape(VERSION))


def via_addresses(data):
    """(address, writer) for each Via line; writer is 'crashmail' or 'tarnwick'."""
    result = []
    for line in via_lines(data):
        for writer, pattern in (("crashmail", CRASHMAIL_VIA), ("tarnwick", TARNWICK_VIA)):
            match = pattern.fullmatch(line)
            if match:
                result.append((match.group(1).decode(), writer))
                break
        else:
            raise CheckFailed(f"a Via line of unknown form: {show(line)}")
    return result


def netmail_files(directory):
    files = sorted(directory.glob("*.msg"), key=lambda p: int(p.stem))
    return {p.name: p.read_bytes() for p in files}


def stamped(before, line):
    """What a message must look like once our line went in at its text's end."""
    end = text_end(before)
    prefix = b"" if before[end - 1:end] == b"\r" else b"\r"
    return before[:end] + prefix + line + b"\0" + before[end + 1:]


# --- the report, the database, the statistics log ------------------------------

def render_report(tree, shift=2):
    """The report's bytes for a tree of (name, flags, children)."""
    out = bytearray()
    pending = [(tree, True, [])]
    while pending:
        (name, flags, children), last, open_levels = pending.pop()
        for level_is_last in open_levels:
            out += (b" " if level_is_last else b"\xb3") + b" " * shift
        out += (b"\xc0" if last else b"\xc3") + b"\xc4" * shift + name.encode()
        if flags:
            out += b" [" + flags.encode() + b"]"
        out += b"\n"
        child_levels = open_levels + [last]
        for index in reversed(range(len(children))):
            pending.append((children[index], index == len(children) - 1, child_levels))
    return bytes(out)


def parse_report(data, shift=2):
    """The report as (depth, name, flags) rows, checking every drawing byte."""
    check(data.endswith(b"\n"), f"the report does not end with a line end: {show(data[-40:])}")
    rows = []
    last_at_depth = []
    for line in data[:-1].split(b"\n"):
        position, depth = 0, 0
        while line[position:position + 1] in (b" ", b"\xb3"):
            mark = line[position:position + 1]
            check(line[position + 1:position + 1 + shift] == b" " * shift,
                  f"bad indentation in report line {show(line)}")
            check(depth < len(last_at_depth) and (mark == b" ") == last_at_depth[depth],
                  f"report line {show(line)}: a level mark that does not fit the tree")
            position += 1 + shift
            depth += 1
        branch = line[position:position + 1]
        check(branch in (b"\xc0", b"\xc3") and
              line[position + 1:position + 1 + shift] == b"\xc4" * shift,
              f"bad branch mark in report line {show(line)}")
        last_at_depth[depth:] = [branch == b"\xc0"]
        match = re.fullmatch(rb"([^ \[]+)(?: \[([^\]]+)\])?", line[position + 1 + shift:])
        check(match is not None, f"bad name part in report line {show(line)}")
        rows.append((depth, match.group(1).decode(), (match.group(2) or b"").decode()))
    return rows


def tree_rows(tree, depth=0):
    name, flags, children = tree
    rows = [(depth, name, flags)]
    for child in children:
        rows += tree_rows(child, depth + 1)
    return rows


def without_point_leaves(tree):
    name, flags, children = tree
    kept = [without_point_leaves(c) for c in children
            if c[2] or not re.fullmatch(r"\d+:\d+/\d+\.\d+", c[0])]
    return (name, flags, kept)


def check_report(data, tree, what):
    expected = render_report(tree)
    if data != expected:
        try:
            seen = "\n".join(f"{'  ' * d}{n} [{f}]" for d, n, f in parse_report(data))
        except CheckFailed as error:
            seen = str(error)
        want = "\n".join(f"{'  ' * d}{n} [{f}]" for d, n, f in tree_rows(tree))
        raise CheckFailed(f"{what}: the route tree differs.\nexpected:\n{want}\nseen:\n{seen}\n"
                          f"bytes expected {show(expected)}\nbytes seen     {show(data)}")
    # The bytes match; parsing them as well keeps the renderer above honest.
    check(parse_report(data) == tree_rows(tree), f"{what}: the report does not parse back")


def read_database(data):
    """The route database as (name, lastSeen, marks, children)."""
    check(data[:4] == b"Trnw", f"the database does not start with its magic: {show(data[:8])}")
    position = 4

    def take(fmt):
        nonlocal position
        check(position + struct.calcsize(fmt) <= len(data), "the database ends inside a record")
        values = struct.unpack_from(fmt, data, position)
        position += struct.calcsize(fmt)
        return values

    def read_node(depth):
        check(depth < 50, "the database nests deeper than this test's network")
        (length,) = take("<i")
        name = ""
        if length:
            name = data[position:position + length].decode("latin-1")
            take(f"<{length + 1}s")
        (last_seen, child_count) = take("<Ii")
        children = [read_node(depth + 1) for _ in range(child_count)]
        (mark_count,) = take("<i")
        marks = [take("<cI") for _ in range(mark_count)]
        check(take("<II") == (0, 0), f"reserved words of {name} are not 0")
        return (name, last_seen, [(letter.decode(), day) for letter, day in marks], children)

    root = read_node(0)
    check(position == len(data), "bytes after the root record of the database")
    return root


def day_number(date):
    """Julian day number minus one: 1970-01-01 is 2440587."""
    return date.toordinal() + 1721424


def check_database(data, tree, days):
    def compare(stored, expected, path):
        name, last_seen, marks, children = stored
        want_name, want_flags, want_children = expected
        where = " > ".join(path + [want_name])
        check(name == want_name, f"database: {where} is stored as {name}")
        check(last_seen in days or not path, f"database: {where} last seen on day {last_seen}")
        check("".join(letter for letter, _ in marks) == want_flags,
              f"database: {where} has the marks {marks}")
        check(all(day in days for _, day in marks), f"database: {where} mark days {marks}")
        check(len(children) == len(want_children),
              f"database: {where} has {len(children)} children")
        for child, want in zip(children, want_children):
            compare(child, want, path + [want_name])

    compare(read_database(data), tree, [])


def check_statistics_line(line, origin, date_text, longest):
    """One transit line: its exact layout, and a transit time that fits the test."""
    head = "%-15s %25s - " % (origin, date_text)
    check(line.startswith(head), f"statistics line {line!r} does not start with {head!r}")
    total = int(line[-9:-1], 16) if re.search(r"\[[0-9A-F]{8}\]$", line) else -1
    check(0 <= total <= longest,
          f"statistics line {line!r}: transit time {total} s, expected 0 to {longest} s")
    rest = total % 86400
    expected = head + "%10d s (     %2d:%02d:%02d) [%08X]" % (total, rest // 3600,
                                                               rest % 3600 // 60, rest % 60, total)
    check(line == expected, f"statistics line {line!r}, expected {expected!r}")


# --- tarnwick ---------------------------------------------------------------------

class Tarnwick:
    def __init__(self, program, state):
        self.program = program
        self.state = state

    def run(self, config, timezone=None, extra_env=None):
        env = {k: v for k, v in os.environ.items() if k.upper() != "TZ"}
        env["USER_INI"] = str(self.state / "profile")   # keeps the run record out of $HOME
        if timezone is not None:
            env["TZ"] = timezone
        env.update(extra_env or {})
        started = time.time()
        result = subprocess.run([str(self.program), str(config)], cwd=self.state,
                                capture_output=True, env=env, timeout=60)
        ended = time.time()
        check(result.returncode == 0,
              f"tarnwick {config} ended with status {result.returncode}\n"
              f"stdout: {result.stdout!r}\nstderr: {result.stderr!r}")
        lines = result.stdout.split(b"\n")
        check(len(lines) >= 3 and b"Tarnwick" in lines[0]
              and lines[1] == b"Version " + VERSION + b", compiled Apr 04 1998",
              f"tarnwick's banner is missing: {result.stdout[:200]!r}")
        report = b"\n".join(lines[2:])
        return result, report, started, ended


def check_own_via(line, started, ended, utc):
    match = TARNWICK_VIA.fullmatch(line.rstrip(b"\r"))
    check(match is not None and match.group(1).decode() == OUR_ADDRESS,
          f"our Via line is malformed: {show(line)}")
    check(bool(match.group(3)) == utc,
          f"our Via line {show(line)}: '.UTC' expected {'with' if utc else 'without'} TZ")
    stamp = time.strptime(match.group(2).decode(), "%Y%m%d.%H%M%S")
    seconds = calendar.timegm(stamp) if utc else time.mktime(stamp)
    check(int(started) - 1 <= seconds <= ended + 1,
          f"our Via line {show(line)} is not stamped with the time of the run")


def expect_stamped(before, after, started, ended, utc):
    """after == before with exactly one own Via line added at the text's end."""
    own = [line for line in via_lines(after) if TARNWICK_VIA.fullmatch(line)
           and TARNWICK_VIA.fullmatch(line).group(1).decode() == OUR_ADDRESS]
    check(len(own) == 1, f"expected one own Via line, found {len(own)} in {show(message_text(after))}")
    check(via_lines(after)[-1] == own[0], "our Via line is not the last Via line")
    check_own_via(own[0], started, ended, utc)
    check(after == stamped(before, own[0] + b"\r"),
          "the message was changed beyond the added Via line:\n"
          f"before {show(before)}\nafter  {show(after)}")


# --- the test ---------------------------------------------------------------------

def write_config(path, netmail, extra):
    lines = [
        "; route statistics for the crashmail network of the interoperability test",
        f"ADDR {OUR_ADDRESS}",
        f"MAIL {netmail}",
        # $(NAME) expansion, the name in another letter case than the variable
        "DATA $(interop_state)/routes.dat",
        "STATISTICS $(Interop_State)/transit.log",
        "# C: crashmail routed it; T: a Tarnwick system stamped it",
        "FLAG C CrashMail II",
        "FLAG T Tarnwick",
    ] + extra
    path.write_text("\n".join(lines) + "\n")


def run_test(program, root):
    network = Network(root)
    point = network.add("point", "2:5020/1.5", "2:5020/1")
    n1 = network.add("n1", "2:5020/1", "2:5020/2")
    n2 = network.add("n2", "2:5020/2", OUR_ADDRESS)
    ours = network.add("ours", OUR_ADDRESS, None)
    b7 = network.add("b7", "2:5030/7", "2:5030/1")
    network.add("b1", "2:5030/1", OUR_ADDRESS)
    b9 = network.add("b9", "2:5030/9", "2:5030/1")

    # Phase 1: four netmails to our node, each from another corner.
    first_sent = time.time()
    n1.crashwrite("Alice", "Bob", OUR_ADDRESS, "Down the chain", "From the far end of the chain.\n")
    point.crashwrite("Pat", "Bob", OUR_ADDRESS, "From a point", "Written at a point of 2:5020/1.\n")
    b7.write_local_netmail(2, "Carol", "Bob", OUR_ADDRESS, "From the other branch",
                           "Written in the reader of 2:5030/7.")
    b7.crashmail("SCAN")
    n2.crashwrite("Dan", "Bob", OUR_ADDRESS, "Next door", "From the neighbour.\n")
    network.pump()
    network.check_nothing_bad()

    crashmail_vias = {
        "Down the chain": ["2:5020/1", "2:5020/2"],
        "From a point": ["2:5020/1.5", "2:5020/1", "2:5020/2"],
        "From the other branch": ["2:5030/7", "2:5030/1"],
        "Next door": ["2:5020/2"],
    }
    origins = {"Down the chain": "2:5020/1", "From a point": "2:5020/1.5",
               "From the other branch": "2:5030/7", "Next door": "2:5020/2",
               "Via a Tarnwick system": "2:5030/9"}
    arrived = netmail_files(ours.netmail)
    check(sorted(subject_of(d) for d in arrived.values()) == sorted(crashmail_vias),
          f"our netmail area holds {[(n, subject_of(d)) for n, d in arrived.items()]}")
    check("1.msg" not in arrived, "crashmail wrote 1.msg without MSG_HIGHWATER")
    for name, data in arrived.items():
        subject = subject_of(data)
        check(via_addresses(data) == [(a, "crashmail") for a in crashmail_vias[subject]],
              f"{name} ({subject}) arrived with the Via lines {via_addresses(data)}")
        check(data.endswith(b"\r\0") and data.count(b"\0", text_end(data)) == 1,
              f"{name}: crashmail's text no longer ends with CR and one NUL: {show(data[-20:])}")

    # Phase 2: the first run stamps, logs and maps every message.
    state = root / "tarnwick"
    state.mkdir()
    tarnwick = Tarnwick(program, state)
    env = {"INTEROP_STATE": str(state)}
    config = state / "tarnwick.cfg"
    report_file = state / "report.txt"
    write_config(config, ours.netmail, [f"OUT {report_file}"])
    result, stdout_report, started, ended = tarnwick.run(config, extra_env=env)
    check(result.stderr == b"Can not open database [%s/routes.dat], will be created\n" % os.fsencode(state),
          f"first run, error stream: {result.stderr!r}")
    check(stdout_report == b"", f"first run printed more than the banner: {stdout_report!r}")

    tree = ("2:5020/3", "T", [
        ("2:5020/2", "C", [
            ("2:5020/1", "C", [
                ("2:5020/1.5", "C", [])])]),
        ("2:5030/1", "C", [
            ("2:5030/7", "C", [])])])
    check_report(report_file.read_bytes(), tree, "first run")
    days = {day_number(datetime.date.fromtimestamp(started)),
            day_number(datetime.date.fromtimestamp(ended))}
    database = (state / "routes.dat").read_bytes()
    check_database(database, tree, days)

    after_first = netmail_files(ours.netmail)
    check(sorted(after_first) == sorted(arrived), f"the first run renamed files: {sorted(after_first)}")
    for name, before in arrived.items():
        expect_stamped(before, after_first[name], started, ended, utc=False)
        subject = subject_of(before)
        check(via_addresses(after_first[name]) ==
              [(a, "crashmail") for a in crashmail_vias[subject]] + [(OUR_ADDRESS, "tarnwick")],
              f"{name}: Via lines after the first run: {via_addresses(after_first[name])}")

    log = (state / "transit.log").read_bytes()
    check(log.endswith(b"\n") and b"\r" not in log, f"statistics log line ends: {log!r}")
    log_lines = log.decode("latin-1").splitlines()
    check(len(log_lines) == len(arrived), f"{len(log_lines)} statistics lines for {len(arrived)} messages")
    for line, (name, data) in zip(log_lines, arrived.items()):
        check_statistics_line(line, origins[subject_of(data)], date_text_of(data),
                              int(ended - first_sent) + 2)

    # Our tosser, scanning the area tarnwick changed, must not send anything
    # again, nor touch the stamped messages.
    ours.crashmail("SCAN")
    check(not ours.outbound_packets(), "crashmail exported messages after tarnwick stamped them")
    check(netmail_files(ours.netmail) == after_first, "crashmail's scan changed stamped messages")

    # Phase 3: a second run, in UTC, without OUT and with NOPOINTS, changes
    # no byte on disk; only its report leaves the point out.
    config_again = state / "again.cfg"
    write_config(config_again, ours.netmail, ["NOPOINTS"])
    result, stdout_report, started, ended = tarnwick.run(config_again, timezone="UTC", extra_env=env)
    check(result.stderr == b"", f"second run, error stream: {result.stderr!r}")
    check_report(stdout_report, without_point_leaves(tree), "second run (NOPOINTS)")
    check(netmail_files(ours.netmail) == after_first, "the second run changed messages")
    check((state / "transit.log").read_bytes() == log, "the second run appended statistics lines")
    check((state / "routes.dat").read_bytes() == database, "the second run changed the database")

    # Phase 4: a system that runs tarnwick itself stamps a netmail before its
    # crashmail exports it; crashmail carries that line on and adds its own.
    b9_state = root / "b9-tarnwick"
    b9_state.mkdir()
    b9_config = b9_state / "tarnwick.cfg"
    b9_config.write_text(f"ADDR 2:5030/9\nMAIL {b9.netmail}\nDATA {b9_state}/routes.dat\n")
    written = b9.write_local_netmail(2, "Erin", "Bob", OUR_ADDRESS, "Via a Tarnwick system",
                                     "Stamped before it left.")
    Tarnwick(program, b9_state).run(b9_config)
    check(via_addresses(written.read_bytes()) == [("2:5030/9", "tarnwick")],
          f"2:5030/9's own stamp: {via_addresses(written.read_bytes())}")
    fourth_sent = time.time()
    b9.crashmail("SCAN")
    network.pump()
    network.check_nothing_bad()

    arrived_again = netmail_files(ours.netmail)
    new_names = sorted(set(arrived_again) - set(after_first), key=lambda n: int(n.split(".")[0]))
    check(len(new_names) == 1, f"expected one new message, found {new_names}")
    new_name = new_names[0]
    check(via_addresses(arrived_again[new_name]) == [("2:5030/9", "tarnwick"), ("2:5030/9", "crashmail"),
                                                     ("2:5030/1", "crashmail")],
          f"{new_name} arrived with {via_addresses(arrived_again[new_name])}")

    # "tz", empty: tarnwick takes the name in any letter case and any value,
    # also the empty text, as the call for universal time, while the C
    # library reads only "TZ" and keeps the local rules the dates were
    # written in, so the transit times stay right in any local zone.
    result, stdout_report, started, ended = tarnwick.run(config, extra_env={**env, "tz": ""})
    check(result.stderr == b"", f"third run, error stream: {result.stderr!r}")
    after_third = netmail_files(ours.netmail)
    for name, data in after_first.items():
        check(after_third[name] == data, f"the third run changed the old message {name}")
    expect_stamped(arrived_again[new_name], after_third[new_name], started, ended, utc=True)

    tree = ("2:5020/3", "T", [
        ("2:5020/2", "C", [
            ("2:5020/1", "C", [
                ("2:5020/1.5", "C", [])])]),
        ("2:5030/1", "C", [
            ("2:5030/7", "C", []),
            # the Tarnwick line stands before crashmail's, so T is set first
            ("2:5030/9", "TC", [])])])
    check_report(report_file.read_bytes(), tree, "third run")
    days |= {day_number(datetime.date.fromtimestamp(ended))}
    check_database((state / "routes.dat").read_bytes(), tree, days)
    log_after = (state / "transit.log").read_bytes()
    check(log_after.startswith(log), "the third run changed earlier statistics lines")
    added = log_after[len(log):].decode("latin-1").splitlines()
    check(len(added) == 1, f"the third run appended {len(added)} statistics lines")
    check_statistics_line(added[0], "2:5030/9", date_text_of(after_third[new_name]),
                          int(ended - fourth_sent) + 2)


# --- crashmail's highwater record -------------------------------------------------

HIGHWATER_NAME = "1.msg"


def check_highwater_record(data, mark, what):
    """1.msg as crashmail writes it with MSG_HIGHWATER, the mark in replyTo."""
    check(len(data) == HEADER_SIZE + 1 and data[HEADER_SIZE:] == b"\0",
          f"{what}: 1.msg is not a header and one NUL: {show(data[HEADER_SIZE:])}")
    fields = (header_text(data, 0, 36), header_text(data, 36, 36), subject_of(data))
    check(fields == ("CrashMail II", "All", "HighWater mark"),
          f"{what}: 1.msg is from, to and about {fields}")
    (_, dest_node, orig_node, _, orig_net, dest_net, dest_zone, orig_zone, dest_point,
     orig_point, reply_to, attribute, _) = struct.unpack_from("<6H4H3H", data, 164)
    check((orig_zone, orig_net, orig_node, orig_point) == (0, 0, 0, 0)
          and (dest_zone, dest_net, dest_node, dest_point) == (0, 0, 0, 0),
          f"{what}: 1.msg has the addresses {struct.unpack_from('<6H4H', data, 164)}")
    check(reply_to == mark, f"{what}: 1.msg holds the mark {reply_to}, expected {mark}")
    check(attribute == 0x0009, f"{what}: 1.msg has the attribute {attribute:#06x}")


def check_no_highwater_lines(log, what):
    """No statistics line for an origin of net 0 node 0, as the record has."""
    for line in log.decode("latin-1").splitlines():
        check(re.match(r"\d+:0/0[ .]", line) is None,
              f"{what}: a statistics line for the highwater record: {line!r}")


def run_highwater_test(program, root):
    """Our node's crashmail keeps a highwater record in the area tarnwick scans."""
    network = Network(root)
    n2 = network.add("n2", "2:5020/2", OUR_ADDRESS)
    ours = network.add("ours", OUR_ADDRESS, None, highwater=True)
    state = root / "tarnwick"
    state.mkdir()
    tarnwick = Tarnwick(program, state)
    env = {"INTEROP_STATE": str(state)}
    config = state / "tarnwick.cfg"
    report_file = state / "report.txt"
    write_config(config, ours.netmail, [f"OUT {report_file}"])
    tree = ("2:5020/3", "T", [("2:5020/2", "C", [])])
    highwater = ours.netmail / HIGHWATER_NAME
    days = set()

    def run(what, new_names, sent, record, first_run=False):
        """One tarnwick run: stamps exactly new_names, leaves 1.msg and the rest alone."""
        before = netmail_files(ours.netmail)
        log_before = (state / "transit.log").read_bytes() if not first_run else b""
        result, stdout_report, started, ended = tarnwick.run(config, extra_env=env)
        expected_stderr = b""
        if first_run:
            expected_stderr = (b"Can not open database [%s/routes.dat], will be created\n"
                               % os.fsencode(state))
        check(result.stderr == expected_stderr, f"{what}, error stream: {result.stderr!r}")
        check(stdout_report == b"", f"{what} printed more than the banner: {stdout_report!r}")
        after = netmail_files(ours.netmail)
        check(sorted(after) == sorted(before), f"{what} renamed files: {sorted(after)}")
        check(after[HIGHWATER_NAME] == record,
              f"{what}: 1.msg is not what crashmail last wrote:\n"
              f"crashmail wrote {show(record)}\nnow            {show(after[HIGHWATER_NAME])}")
        for name, data in before.items():
            if name in new_names:
                expect_stamped(data, after[name], started, ended, utc=False)
            else:
                check(after[name] == data, f"{what} changed {name}")
        log = (state / "transit.log").read_bytes()
        check(log.startswith(log_before), f"{what} changed earlier statistics lines")
        check_no_highwater_lines(log, what)
        added = log[len(log_before):].decode("latin-1").splitlines()
        check(len(added) == len(new_names),
              f"{what} appended {len(added)} statistics lines for {len(new_names)} new messages")
        for line, name in zip(added, new_names):
            check_statistics_line(line, "2:5020/2", date_text_of(before[name]), int(ended - sent) + 2)
        days.update({day_number(datetime.date.fromtimestamp(started)),
                     day_number(datetime.date.fromtimestamp(ended))})
        check_report(report_file.read_bytes(), tree, what)
        check_database((state / "routes.dat").read_bytes(), tree, days)
        return after

    def scan(mark, what):
        """crashmail's scan of our area: exports nothing, touches only 1.msg."""
        before = netmail_files(ours.netmail)
        ours.crashmail("SCAN")
        check(not ours.outbound_packets(), f"{what}: crashmail exported from our area")
        after = netmail_files(ours.netmail)
        check(HIGHWATER_NAME in after, f"{what}: crashmail wrote no highwater record")
        check_highwater_record(after[HIGHWATER_NAME], mark, what)
        for name, data in before.items():
            if name != HIGHWATER_NAME:
                check(after[name] == data, f"{what}: crashmail changed {name}")
        return after[HIGHWATER_NAME]

    # The toss alone writes no record: the first message is 2.msg.
    sent = time.time()
    n2.crashwrite("Dan", "Bob", OUR_ADDRESS, "Before the mark", "Imported before the first scan.\n")
    network.pump()
    check(list(netmail_files(ours.netmail)) == ["2.msg"],
          f"after the first toss our area holds {list(netmail_files(ours.netmail))}")
    record = scan(2, "first scan")
    run("first run beside a highwater record", ["2.msg"], sent, record, first_run=True)

    # New mail while the mark stands: tarnwick stamps it before crashmail's
    # scan moves the mark past it and rewrites 1.msg.
    sent = time.time()
    n2.crashwrite("Dan", "Bob", OUR_ADDRESS, "Past the mark", "Imported after the first scan.\n")
    n2.crashwrite("Dan", "Bob", OUR_ADDRESS, "Further past", "Imported in the same round.\n")
    network.pump()
    check(list(netmail_files(ours.netmail)) == ["1.msg", "2.msg", "3.msg", "4.msg"],
          f"after the second toss our area holds {list(netmail_files(ours.netmail))}")
    check(highwater.read_bytes() == record, "crashmail's toss rewrote the highwater record")
    run("second run, the mark not yet moved", ["3.msg", "4.msg"], sent, record)
    moved = scan(4, "second scan")
    check(moved != record, "crashmail's second scan did not rewrite 1.msg")
    run("third run, after crashmail rewrote 1.msg", [], sent, moved)
    check(scan(4, "scan without new mail") == moved, "a scan that kept the mark rewrote 1.msg")

    # New mail the scan has already moved the mark past: tarnwick meets the
    # rewritten record and the new message in one run.
    sent = time.time()
    n2.crashwrite("Dan", "Bob", OUR_ADDRESS, "Behind the mark", "Imported and scanned before tarnwick.\n")
    network.pump()
    moved_again = scan(5, "third scan")
    check(moved_again != moved, "crashmail's third scan did not rewrite 1.msg")
    run("fourth run, after crashmail moved the mark past a new message", ["5.msg"], sent, moved_again)
    network.check_nothing_bad()


def main():
    if len(sys.argv) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    missing = [tool for tool in ("crashmail", "crashwrite") if shutil.which(tool) is None]
    if missing:
        print(f"SKIPPED: {' and '.join(missing)} not found; this test needs Debian's crashmail "
              "package (apt-get install crashmail)")
        return SKIP
    program = Path(sys.argv[1]).resolve()
    if not os.access(program, os.X_OK):
        print(f"FAILED: no program at {program}")
        return 1
    # Every clock reading of this script, and of the tossers, is local time
    # as the system sets it; tarnwick gets TZ only where a check asks for it.
    for name in [k for k in os.environ if k.upper() == "TZ"]:
        del os.environ[name]
    time.tzset()

    root = Path(tempfile.mkdtemp(prefix="tarnwick-interop-"))
    try:
        run_test(program, root)
        highwater_root = root / "highwater"
        highwater_root.mkdir()
        run_highwater_test(program, highwater_root)
    except (CheckFailed, OSError, subprocess.SubprocessError) as failure:
        print(f"FAILED: {failure}\n(the network is kept in {root})")
        return 1
    if os.environ.get("TARNWICK_INTEROP_KEEP"):
        print(f"the network is kept in {root}")
    else:
        shutil.rmtree(root)
    print("PASSED: netmail through seven crashmail systems, three tarnwick runs; "
          "four runs beside a crashmail highwater record")
    return 0


if __name__ == "__main__":
    sys.exit(main())
