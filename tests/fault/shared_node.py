#!/usr/bin/env python3
"""Attacks of other local users on a node whose runs come from root's cron
and from the node's own user: locks held by a user who is not the node's,
a run as root followed by a run as the node's user, and two paths to one
database used by two runs at once.

Usage: shared_node.py TARNWICK [scenario...]

Needs root, to act as the other users (nobody stands for them); without it
every scenario is skipped and the status is 77. After each attack one more
run must leave what a clean run of the same messages leaves (run_faults.py's
audit).
"""

import errno
import fcntl
import os
import pwd
import random
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_faults import (RUN_TIMEOUT, Node, audit, check, clean_reference, message_bytes,  # noqa: E402
                        run_scenarios)

OTHER = pwd.getpwnam("nobody")


def become_other():
    os.setgroups([])
    os.setgid(OTHER.pw_gid)
    os.setuid(OTHER.pw_uid)


def give_tree_to_other(path):
    for directory, _, files in os.walk(path):
        os.chown(directory, OTHER.pw_uid, OTHER.pw_gid)
        for name in files:
            os.chown(os.path.join(directory, name), OTHER.pw_uid, OTHER.pw_gid)


class HeldByOther:
    """Exclusive flocks, held by the other user in a child process, on each
    of the paths that user can open; held says which."""

    def __init__(self, paths):
        self.paths = paths
        self.held = []

    def __enter__(self):
        report_read, report_write = os.pipe()
        self.release_read, self.release_write = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.close(report_read)
                os.close(self.release_write)
                become_other()
                held, kept = [], []
                for path in self.paths:
                    try:
                        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                        held.append(path)
                        kept.append(fd)
                    except OSError:
                        pass
                os.write(report_write, "\n".join(held).encode() + b"\n\0")
                os.read(self.release_read, 1)
            finally:
                os._exit(0)
        os.close(report_write)
        os.close(self.release_read)
        report = b""
        while not report.endswith(b"\0"):
            part = os.read(report_read, 4096)
            if not part:
                break
            report += part
        os.close(report_read)
        self.held = [line for line in report.rstrip(b"\0").decode().splitlines() if line]
        return self

    def __exit__(self, *exception):
        os.close(self.release_write)
        os.waitpid(self.pid, 0)


def mode_for_others(path):
    return os.lstat(path).st_mode & stat.S_IRWXO


def scenario_stranger_locks(binary, base):
    """Lock files an earlier version left open to everyone are closed by the
    next run; then a user who is not the node's holds what it can open, and
    no run is kept waiting."""
    count = 40
    clean = clean_reference(binary, base, count, seed=11)
    node = Node(os.path.join(base, "stranger"), 0, seed=11)
    os.chmod(node.root, 0o755)
    lock_files = [node.data + ".lock", os.path.join(node.mail, "tarnwick.lck")]
    for path in lock_files:
        with open(path, "w"):
            pass
        os.chmod(path, 0o644)
    status, _, err = node.run(binary)
    check(status == 0, "first run: %s" % err)
    for path in lock_files:
        check(mode_for_others(path) == 0, "%s still open to others: %o" % (path, os.lstat(path).st_mode))
    rng = random.Random(11)
    node.messages = {"%d.msg" % (i + 1): message_bytes(i, rng) for i in range(count)}
    for name, body in node.messages.items():
        with open(os.path.join(node.mail, name), "wb") as out:
            out.write(body)
    with HeldByOther(lock_files + [node.mail, node.data]) as other:
        check(not set(other.held) & set(lock_files), "the other user holds %s" % other.held)
        status, _, err = node.run(binary, lock_wait=2)
    check(status == 0 and err == "", "run beside the other user's locks: status %s, %r" % (status, err))
    audit(node, clean, 0)


def scenario_root_then_node_user(binary, base):
    """A run as root in a tree of the node's user leaves every file it made
    to that user, who then runs as usual."""
    count = 40
    clean = clean_reference(binary, base, count, seed=12)
    rng = random.Random(12)
    everything = {"%d.msg" % (i + 1): message_bytes(i, rng) for i in range(count)}
    node = Node(os.path.join(base, "owned"), 0, seed=12)
    run_log = os.path.join(node.root, "tarnwick.log")
    node.write_config("LOG %s\n" % run_log)
    # The other user must reach the program and the node.
    program = os.path.join(base, "tarnwick")
    shutil.copy(binary, program)
    os.chmod(base, 0o755)
    first = dict(list(everything.items())[:count // 2])
    for name, body in first.items():
        with open(os.path.join(node.mail, name), "wb") as out:
            out.write(body)
    give_tree_to_other(node.root)
    node.messages = first
    status, _, err = node.run(program)
    check(status == 0, "run as root: %s" % err)
    made = [node.data, node.data + ".lock", node.log, node.report, run_log,
            os.path.join(node.mail, "tarnwick.lck"), os.path.join(node.root, "profile")]
    for path in made:
        owner = os.lstat(path)
        check((owner.st_uid, owner.st_gid) == (OTHER.pw_uid, OTHER.pw_gid),
              "%s left to %d:%d" % (path, owner.st_uid, owner.st_gid))
    for name, body in list(everything.items())[count // 2:]:
        path = os.path.join(node.mail, name)
        with open(path, "wb") as out:
            out.write(body)
        os.chown(path, OTHER.pw_uid, OTHER.pw_gid)
    node.messages = everything
    status, _, err = node.run(program, preexec=become_other)
    check(status == 0 and err == "", "run as the node's user after root: status %s, %r" % (status, err))
    audit(node, clean, 0)


def scenario_two_paths(binary, base):
    """Two runs at once on one database, one by its name and one through a
    symbolic link: they take one lock, and neither loses the other's work."""
    count = 100
    reference = os.path.join(base, "reference")
    clean_a = Node(os.path.join(reference, "a"), count, seed=13)
    clean_b = Node(os.path.join(reference, "b"), count, seed=14, data=clean_a.data)
    for node in (clean_a, clean_b):
        status, _, err = node.run(binary)
        check(status == 0, "clean runs: %s" % err)
    clean = clean_a.database()
    for trial in range(3):
        root = os.path.join(base, "trial%d" % trial)
        a = Node(os.path.join(root, "a"), count, seed=13)
        link = os.path.join(root, "link.dat")
        os.symlink(a.data, link)
        b = Node(os.path.join(root, "b"), count, seed=14, data=link)
        # The merge waits a moment, so that the runs overlap.
        runs = [node.start(binary, point="merged:1:300") for node in (a, b)]
        for node, process in zip((a, b), runs):
            _, err = process.communicate(timeout=RUN_TIMEOUT)
            check(process.returncode == 0,
                  "trial %d: run through %s: %s" % (trial, node.data, err.decode("latin-1")))
        check(not os.path.exists(link + ".lock"), "a lock beside the link")
        for node in (a, b):
            audit(node, clean, 0)


def scenario_unlisted_netmail(binary, base):
    """A netmail directory the node's user may enter and write but not read
    (another user's, mode 0733) is named with the system's reason and fails
    the run and the check; once it may be read, one more run ends as a clean
    one."""
    count = 30
    clean = clean_reference(binary, base, count, seed=15)
    node = Node(os.path.join(base, "unlisted"), count, seed=15)
    program = os.path.join(base, "tarnwick")
    shutil.copy(binary, program)
    os.chmod(base, 0o755)
    give_tree_to_other(node.root)
    os.chown(node.mail, 0, 0)
    os.chmod(node.mail, 0o733)
    reason = os.strerror(errno.EACCES)
    status, _, err = node.run(program, preexec=become_other)
    check(status == 1 and err.endswith("Can not read netmail dir: [%s]: %s\n" % (node.mail, reason)),
          "run in a directory it cannot read: status %s, %r" % (status, err))
    check(all(node.message(name) == body for name, body in node.messages.items()), "a message was changed")
    process = subprocess.run([program, "--check", node.config], capture_output=True, env=node.environment(),
                             preexec_fn=become_other, timeout=RUN_TIMEOUT)
    check(process.returncode == 1 and
          process.stderr.decode() == "MAIL [%s]: can not be read: %s\n" % (node.mail, reason),
          "check of a directory it cannot read: status %s, %r" % (process.returncode, process.stderr))
    os.chmod(node.mail, 0o777)
    status, _, err = node.run(program, preexec=become_other)
    check(status == 0 and err == "", "run once it may read the directory: status %s, %r" % (status, err))
    audit(node, clean, 0)


SCENARIOS = {
    "stranger_locks": scenario_stranger_locks,
    "root_then_node_user": scenario_root_then_node_user,
    "two_paths": scenario_two_paths,
    "unlisted_netmail": scenario_unlisted_netmail,
}


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skip: acting as other users needs root")
        sys.exit(77)
    sys.exit(run_scenarios(SCENARIOS, sys.argv, width=19))
