"""Route databases and configurations for the view tests, written the way
the program writes them, so a test can compare what a view shows with the
tree it started from."""

import os
import random
import struct

# Day number (Julian Day Number minus one) of 1970-01-01.
DAY_OF_1970 = 2440587


class Node:
    def __init__(self, name, last_seen, flags=(), children=()):
        self.name = name  # bytes
        self.last_seen = last_seen
        self.flags = list(flags)  # (letter byte, day) pairs
        self.children = list(children)


def encode_tree(root):
    """The database file of a tree: magic, then the records, without
    recursion so that deep trees can be written."""
    out = [b"Trnw"]
    stack = [(root, False)]
    while stack:
        node, done = stack.pop()
        if done:
            out.append(struct.pack("<i", len(node.flags)))
            for letter, day in node.flags:
                out.append(letter + struct.pack("<i", day))
            out.append(struct.pack("<ii", 0, 0))
            continue
        out.append(struct.pack("<i", len(node.name)))
        if node.name:
            out.append(node.name + b"\0")
        out.append(struct.pack("<ii", node.last_seen, len(node.children)))
        stack.append((node, True))
        for child in reversed(node.children):
            stack.append((child, False))
    return b"".join(out)


def worked_example(day):
    """The report's worked example, seen on the given day."""
    return Node(b"2:5020/52", day, children=[
        Node(b"2:5020/10", day, flags=[(b"A", day), (b"R", day)], children=[
            Node(b"2:463/68", day, children=[Node(b"2:460/58.1", day)]),
        ]),
        Node(b"2:5030/1", day),
    ])


def generated_tree(count, day, seed=7, pool_size=400, max_age=200):
    """A tree of count nodes below a root: systems drawn from a pool (so
    names repeat and some branches loop), flags, a few names of raw bytes;
    each node last seen up to max_age days before day."""
    rng = random.Random(seed)
    pool = [f"{rng.randint(1, 4)}:{rng.randint(1, 5000)}/{rng.randint(1, 500)}".encode() for _ in range(pool_size)]
    pool += [b"gate.example.org", b"\xff\x01odd\"name\\", "узел.example".encode("utf-8")]
    root = Node(b"2:4650/17", day)
    nodes = [root]
    while len(nodes) < count + 1:
        parent = nodes[rng.randrange(len(nodes) // 2, len(nodes))] if rng.random() < 0.6 else rng.choice(nodes)
        flags = [(bytes([letter]), day - rng.randint(0, 90)) for letter in rng.sample(b"HGTX", rng.randint(0, 2))]
        child = Node(rng.choice(pool), day - rng.randint(0, max_age), flags)
        parent.children.append(child)
        nodes.append(child)
    return root


def iso_date(day_number):
    import datetime
    return (datetime.date(1970, 1, 1) + datetime.timedelta(days=day_number - DAY_OF_1970)).isoformat()


def today_day_number():
    import datetime
    return (datetime.date.today() - datetime.date(1970, 1, 1)).days + DAY_OF_1970


def write_node(directory, root, extra_config="", statistics=None):
    """A node directory: tarnwick.cfg, routes.dat and one netmail directory."""
    os.makedirs(os.path.join(directory, "netmail"), exist_ok=True)
    with open(os.path.join(directory, "routes.dat"), "wb") as f:
        f.write(encode_tree(root))
    lines = ["ADDR " + root.name.decode("latin-1"), "MAIL netmail", "DATA routes.dat", "PERIOD 90",
             "FLAG H hpt/", "FLAG G ifmail"]
    if statistics:
        lines.append("STATISTICS " + statistics)
    with open(os.path.join(directory, "tarnwick.cfg"), "w") as f:
        f.write("\n".join(lines) + "\n" + extra_config)
    return os.path.join(directory, "tarnwick.cfg")


def log_line(origin, date, total):
    """A statistics log line as the job writes it."""
    days, rest = divmod(total, 86400)
    hours, rest = divmod(rest, 3600)
    minutes, seconds = divmod(rest, 60)
    if days:
        tail = " - (%2d d %2d:%02d:%02d) [%08X]\n" % (days, hours, minutes, seconds, total)
    else:
        tail = " - %10d s (     %2d:%02d:%02d) [%08X]\n" % (total, hours, minutes, seconds, total)
    return "%-15s %25s" % (origin, date) + tail
