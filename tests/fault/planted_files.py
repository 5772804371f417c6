#!/usr/bin/env python3
"""Attacks by what another user or a remote sender can put where the program
writes or reads: links planted at the statistics log, the run log and beside
the page, a hard link among the messages, a date field with line breaks, a
page killed half way, and a tosser pausing before a message's last byte.

Usage: planted_files.py TARNWICK [scenario...]

Run as root (as CI does), every file an attacker plants is planted by
`nobody` in a directory `nobody` may write, as the tosser's user writes the
netmail directories; run as anyone else, the same user plants them.
"""

import errno
import json
import os
import pwd
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_faults import (OWN_LINE, RUN_TIMEOUT, Failure, Node, check, message_bytes,  # noqa: E402
                        stamped_as_expected)

AS_ROOT = os.geteuid() == 0
NOBODY = pwd.getpwnam("nobody") if AS_ROOT else None


def plant(action):
    """Runs action() as the attacker: nobody when root, else this user."""
    if not AS_ROOT:
        action()
        return
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.setgroups([])
            os.setgid(NOBODY.pw_gid)
            os.setuid(NOBODY.pw_uid)
            action()
            code = 0
        except BaseException as error:  # reported through the status
            sys.stderr.write("planting failed: %r\n" % error)
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    check(status == 0, "planting as nobody failed")


def attacker_directory(path):
    """A directory the attacker may write (a spool, a web directory, MAIL)."""
    os.makedirs(path, exist_ok=True)
    if AS_ROOT:
        os.chown(path, NOBODY.pw_uid, NOBODY.pw_gid)


def node_for(base, name, count, **extra):
    root = os.path.join(base, name)
    os.makedirs(root)
    node = Node(root, count, **extra)
    attacker_directory(node.mail)
    return node


def read(path):
    with open(path, "rb") as source:
        return source.read()


def unstamped(node):
    return all(node.message(name) == body for name, body in node.messages.items())


def all_stamped(node):
    return all(stamped_as_expected(body, node.message(name)) for name, body in node.messages.items())


VICTIM = b"root:x:0:0:root:/root:/bin/sh\n"


def scenario_log_links(binary, base):
    """A symbolic link (to a file or to where one would be created) or a hard
    link planted at a relative STATISTICS inside MAIL or at LOG in a spool:
    nothing is written through it, and the run says why."""
    plants = {
        "link": (lambda name, victim, _: os.symlink(victim, name), errno.ELOOP),
        "dangling link": (lambda name, _, created: os.symlink(created, name), errno.ELOOP),
        # A file of the attacker's own: the system lets nobody link another's.
        "hard link": (lambda name, _, own: (open(own, "wb").write(VICTIM), os.link(own, name)), errno.EMLINK),
    }
    for role in ("statistics", "log"):
        for plant_name, (planting, error) in plants.items():
            what = "%s, %s" % (role, plant_name)
            node = node_for(base, "%s-%s" % (role, plant_name.replace(" ", "-")), 10)
            spool = os.path.join(node.root, "spool")
            attacker_directory(spool)
            victim = os.path.join(node.root, "passwd")
            with open(victim, "wb") as out:
                out.write(VICTIM)
            os.chmod(victim, 0o644)
            created = os.path.join(node.root, "created")
            own = os.path.join(spool if role == "log" else node.mail, "own")
            if role == "statistics":
                planted_at, config = os.path.join(node.mail, "stats.log"), "STATISTICS stats.log\n"
                node.log = planted_at
            else:
                planted_at, config = os.path.join(spool, "tarnwick.log"), "LOG %s\n" % os.path.join(spool, "tarnwick.log")
            with open(node.config, "a") as out:
                out.write(config)
            plant(lambda: planting(planted_at, victim, created if plant_name == "dangling link" else own))

            status, _, err = node.run(binary)
            reason = os.strerror(error)
            if role == "statistics":
                check(status == 1, "%s: status %s (%r)" % (what, status, err))
                # After the database's creation on this first run.
                check(err.endswith("\nCan not write statistics log [stats.log]: %s\n" % reason), "%s: %r" % (what, err))
                check(unstamped(node), "%s: a message was stamped without its line" % what)
            else:
                check("Can not open log file %s: %s [%d]\n" % (planted_at, reason, error) in err,
                      "%s: %r" % (what, err))
                # The run goes on without its log, and says so in its status.
                check(status == 1 and all_stamped(node), "%s: the run did not go on (%s, %r)" % (what, status, err))
            check(read(victim) == VICTIM, "%s: the link's target was written" % what)
            check(not os.path.exists(created), "%s: a file was created through the link" % what)
            if plant_name == "hard link":
                check(read(own) == VICTIM, "%s: the file's other name was written" % what)

            # Once the planted name is gone, a run does what a clean run does.
            os.remove(planted_at)
            status, _, err = node.run(binary)
            check(status == 0 and all_stamped(node), "%s: the run after the link: %s %r" % (what, status, err))
            check(len(read(planted_at).splitlines()) >= (10 if role == "statistics" else 1),
                  "%s: the log was not written after the link" % what)


def message_dated(index, date):
    body = bytearray(message_bytes(index, random.Random(index)))
    body[144:164] = date.ljust(20, b"\0")[:20]
    return bytes(body)


def scenario_hostile_date(binary, base):
    """Date fields with line breaks and escapes: one readable line each."""
    dates = [b"\nr::0:0::/:/bin/sh\n", b"23 Dec 26\r\n10:00:00", b"\x1b[2J\x1b]0;owned\x07",
             b"23 Dec 26 \x7f10:00:00", b"23 Dec 26  10:00:00"]
    node = node_for(base, "dates", 0)
    for index, date in enumerate(dates):
        name = "%d.msg" % (index + 1)
        node.messages[name] = message_dated(index, date)
        with open(os.path.join(node.mail, name), "wb") as out:
            out.write(node.messages[name])
    status, _, err = node.run(binary)
    check(status == 0, "run: %s %r" % (status, err))
    lines = read(node.log).split(b"\n")
    check(lines[-1] == b"" and len(lines) - 1 == len(dates), "%d messages gave %d lines" % (len(dates), len(lines) - 1))
    check(not re.search(rb"[\x00-\x1f\x7f]", b"".join(lines)), "control bytes in the log: %r" % lines)
    for line, date in zip(lines, dates):
        shown = re.sub(rb"[\x00-\x1f\x7f]", b"?", date)
        check(shown in line, "date %r not shown as %r in %r" % (date, shown, line))
    view = subprocess.run([binary, "--transit=json", node.config], capture_output=True,
                          env=node.environment(), timeout=RUN_TIMEOUT)
    check(view.returncode == 0, "--transit: %s %r" % (view.returncode, view.stderr))
    summary = json.loads(view.stdout)
    check(summary["unreadableLines"] == 0 and summary["total"]["messages"] == len(dates),
          "--transit read %s messages, %s lines unreadable" % (summary["total"]["messages"], summary["unreadableLines"]))


def page_leftovers(www):
    return sorted(name for name in os.listdir(www) if re.fullmatch(r"\.index\.html\.tarnwick-[A-Za-z0-9]{6}", name))


def scenario_page_leftovers(binary, base):
    """A killed --html leaves its temporary; the next removes it and only it,
    and two pages written at once both complete."""
    node = node_for(base, "page", 200)
    status, _, err = node.run(binary)
    check(status == 0, "run: %r" % err)
    www = os.path.join(node.root, "www")
    attacker_directory(www)
    page = os.path.join(www, "index.html")

    def html(point=None):
        return subprocess.Popen([binary, "--html", page, node.config], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=node.environment(point))

    killed = html("page:1:kill")
    killed.communicate(timeout=RUN_TIMEOUT)
    check(killed.returncode == -signal.SIGKILL, "--html was not killed (status %s)" % killed.returncode)
    check(len(page_leftovers(www)) == 1, "a killed page leaves its temporary: %s" % os.listdir(www))
    # A sysop's own files, named nearly like a temporary, stay.
    kept = [".index.html.old", ".index.html.tarnwick-old", "index.html.tarnwick-abcdef"]
    for name in kept:
        with open(os.path.join(www, name), "w") as out:
            out.write("mine\n")

    finished = html()
    _, err = finished.communicate(timeout=RUN_TIMEOUT)
    check(finished.returncode == 0, "--html after the kill: %r" % err)
    check(not page_leftovers(www), "temporaries left: %s" % page_leftovers(www))
    check(all(os.path.exists(os.path.join(www, name)) for name in kept), "a sysop's file was removed")

    # A page still being written is no leftover for another page.
    slow = html("page:1:1500")
    time.sleep(0.5)
    fast = html()
    for process in (fast, slow):
        _, err = process.communicate(timeout=RUN_TIMEOUT)
        check(process.returncode == 0, "pages written at once: %s %r" % (process.returncode, err))
    check(read(page).endswith(b"</html>\n"), "the page is not whole")
    check(not page_leftovers(www), "temporaries left: %s" % page_leftovers(www))


def scenario_paused_writer(binary, base):
    """A tosser pausing 5 s before the terminating NUL while runs follow one
    another: stamped once, after the NUL, and counted once."""
    node = node_for(base, "paused", 0)
    body = message_bytes(0, random.Random(5))
    node.messages = {"1.msg": body}
    path = os.path.join(node.mail, "1.msg")
    runs = []

    def run_while(event):
        while not event.is_set():
            status, _, err = node.run(binary)
            runs.append((status, err))

    with open(path, "wb", buffering=0) as out:
        out.write(body[:-1])
        paused = threading.Event()
        runner = threading.Thread(target=run_while, args=(paused,))
        runner.start()
        time.sleep(5)
        paused.set()
        runner.join()
        out.write(body[-1:])
    status, _, err = node.run(binary)
    runs.append((status, err))
    check(len(runs) > 3, "the runs did not overlap the pause")
    check(all(status == 0 for status, _ in runs), "a run failed: %s" % [r for r in runs if r[0] != 0][:1])
    check(stamped_as_expected(body, node.message("1.msg")), "message damaged: %r" % node.message("1.msg")[-80:])
    origins = node.log_origins()
    check(len(origins) == 1, "the message was counted %d times" % len(origins))


def scenario_hard_linked_message(binary, base):
    """A hard link placed in MAIL to a file elsewhere is not stamped."""
    node = node_for(base, "hardlink", 5)
    spool = os.path.join(node.root, "spool")
    attacker_directory(spool)
    outside = os.path.join(spool, "secret")
    body = message_bytes(99, random.Random(99))

    def planting():
        with open(outside, "wb") as out:
            out.write(body)
        os.link(outside, os.path.join(node.mail, "6.msg"))

    plant(planting)
    run_log = os.path.join(node.root, "tarnwick.log")
    with open(node.config, "a") as out:
        out.write("LOG %s\n" % run_log)
    status, _, err = node.run(binary)
    check(status == 0, "run: %s %r" % (status, err))
    check(read(outside) == body, "the hard-linked file was written")
    check(all_stamped(node), "the other messages were not stamped")
    check(len(node.log_origins()) == 5, "%d lines for 5 messages" % len(node.log_origins()))
    check(re.search(rb"netmail \[[^]]*\]: 5 new, 0 handled before, 1 passed over \(1 hard-linked\)", read(run_log)),
          "LOG does not say why: %r" % read(run_log))


SCENARIOS = {
    "log_links": scenario_log_links,
    "hostile_date": scenario_hostile_date,
    "page_leftovers": scenario_page_leftovers,
    "paused_writer": scenario_paused_writer,
    "hard_linked_message": scenario_hard_linked_message,
}


def main():
    binary = os.path.abspath(sys.argv[1])
    chosen = sys.argv[2:] or list(SCENARIOS)
    failed = []
    for name in chosen:
        base = tempfile.mkdtemp(prefix="tarnwick-planted-%s." % name)
        # The attacker must reach the directories given to it.
        os.chmod(base, 0o755)
        started = time.monotonic()
        try:
            SCENARIOS[name](binary, base)
            print("ok   %-20s %.1f s" % (name, time.monotonic() - started))
        except Failure as failure:
            print("FAIL %-20s %s" % (name, failure))
            failed.append(name)
        finally:
            shutil.rmtree(base, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
