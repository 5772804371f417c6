"""The views of the finished program on the worked example tree, on a
generated tree of 10,000 nodes and on statistics logs: the JSON parses with
a real JSON parser and gives the tree back, Graphviz accepts the DOT, the
report is the run's report, and the transit summary is exact on a
hand-made log and within 1% on a generated log of a million lines.

    python3 views_test.py PROGRAM
"""

import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import route_fixtures as rf  # noqa: E402

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def run(program, args, cwd):
    return subprocess.run([program] + args, cwd=cwd, capture_output=True, timeout=120)


def folded(name):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in name)


def compare_json_tree(root, data):
    """Walks the tree and the parsed JSON side by side; the loop marks must
    be exactly the repetitions of a system on its branch."""
    stack = [(root, data, {})]
    compared = 0
    while stack:
        node, item, on_branch = stack.pop()
        compared += 1
        name = item["name"].encode("latin-1")
        seen = item["started"] if node is root else item["lastSeen"]
        if name != node.name or seen != rf.iso_date(node.last_seen):
            check(False, f"node {node.name!r} came back as {item['name']!r} {seen}")
            return compared
        flags = [(f["letter"].encode("latin-1"), f["lastSeen"]) for f in item["flags"]]
        check(flags == [(letter, rf.iso_date(day)) for letter, day in node.flags], f"flags of {node.name!r}")
        key = folded(node.name)
        check(item.get("loop", False) == (on_branch.get(key, 0) > 0), f"loop mark of {node.name!r}")
        check(len(item["children"]) == len(node.children), f"children of {node.name!r}")
        below = dict(on_branch)
        below[key] = below.get(key, 0) + 1
        for child, child_item in zip(node.children, item["children"]):
            stack.append((child, child_item, below))
    return compared


def route_map_size(root):
    """Vertices (systems, case folded) and edges (handed-mail-to pairs)."""
    vertices = {folded(root.name)}
    edges = set()
    stack = [root]
    while stack:
        node = stack.pop()
        for child in node.children:
            vertices.add(folded(child.name))
            edges.add((folded(child.name), folded(node.name)))
            stack.append(child)
    return len(vertices), len(edges)


def test_worked_example(program, work):
    day = rf.today_day_number()
    node = os.path.join(work, "example")
    cfg = rf.write_node(node, rf.worked_example(day), extra_config="OUT report.txt\n")
    with open(os.path.join(node, "report.txt"), "wb") as f:
        f.write(b"the job's last report\n")
    database = open(os.path.join(node, "routes.dat"), "rb").read()

    report = run(program, ["--routes", cfg], node)
    check(report.returncode == 0, f"--routes status {report.returncode}: {report.stderr!r}")
    expected = (b"\xc0\xc4\xc42:5020/52\n"
                b"   \xc3\xc4\xc42:5020/10 [AR]\n"
                b"   \xb3  \xc0\xc4\xc42:463/68\n"
                b"   \xb3     \xc0\xc4\xc42:460/58.1\n"
                b"   \xc0\xc4\xc42:5030/1\n")
    check(report.stdout == expected, f"report view: {report.stdout!r}")

    parsed = json.loads(run(program, ["--routes=json", cfg], node).stdout)
    check(compare_json_tree(rf.worked_example(day), parsed) == 5, "worked example as JSON")

    dot = run(program, ["--routes=dot", cfg], node)
    svg = subprocess.run(["dot", "-Tsvg"], input=dot.stdout, capture_output=True, timeout=60)
    check(svg.returncode == 0 and svg.stderr == b"", f"dot -Tsvg: {svg.stderr!r}")
    check(b"<svg" in svg.stdout and b"2:460/58.1" in svg.stdout, "worked example rendered")

    # Views change nothing: not the database, not the job's report, and no
    # lock file appears.
    check(open(os.path.join(node, "routes.dat"), "rb").read() == database, "database untouched")
    check(open(os.path.join(node, "report.txt"), "rb").read() == b"the job's last report\n", "OUT untouched")
    check(not os.path.exists(os.path.join(node, "routes.dat.lock")), "no lock file created")

    # While a job holds the lock file, a view waits; it reads once the job
    # lets go.
    import fcntl
    import time
    with open(os.path.join(node, "routes.dat.lock"), "w") as job:
        fcntl.flock(job, fcntl.LOCK_EX)
        waiting = subprocess.Popen([program, "--routes=json", cfg], cwd=node, stdout=subprocess.PIPE)
        time.sleep(0.5)
        check(waiting.poll() is None, "a view waits for the running job")
        fcntl.flock(job, fcntl.LOCK_UN)
        output, _ = waiting.communicate(timeout=30)
    check(waiting.returncode == 0 and json.loads(output)["name"] == "2:5020/52", "the view reads after the job")


def test_generated_trees(program, work):
    day = rf.today_day_number()
    large = rf.generated_tree(10000, day)
    node = os.path.join(work, "large")
    cfg = rf.write_node(node, large)

    # The stored tree: nodes past PERIOD stay, marked.
    result = run(program, ["--routes=json", "--all", cfg], node)
    check(result.returncode == 0, f"--routes=json status {result.returncode}")
    check(all(byte < 0x80 for byte in result.stdout), "JSON is ASCII")
    data = json.loads(result.stdout.decode("utf-8"))
    check(compare_json_tree(large, data) == 10001, "10,000-node tree round-trips through JSON")
    check(sum(1 for _ in iter_loops(data)) > 0, "the generated tree holds loops")

    dot = run(program, ["--routes=dot", "--all", cfg], node)
    check(dot.returncode == 0, "--routes=dot status")
    # Laying out thousands of vertices takes Graphviz minutes; its own
    # parser (nop) must accept the graph and its counter find the map.
    nop = subprocess.run(["nop"], input=dot.stdout, capture_output=True, timeout=60)
    check(nop.returncode == 0 and nop.stderr == b"", f"Graphviz parses the large graph: {nop.stderr[:300]!r}")
    counts = subprocess.run(["gc", "-n", "-e"], input=dot.stdout, capture_output=True, timeout=60)
    numbers = counts.stdout.split()[:2]
    vertices, edges = route_map_size(large)
    check(numbers == [str(vertices).encode(), str(edges).encode()], f"map of {numbers} for {vertices}, {edges}")

    small_node = os.path.join(work, "small")
    small_cfg = rf.write_node(small_node, rf.generated_tree(300, day, seed=11))
    small_dot = run(program, ["--routes=dot", "--all", small_cfg], small_node)
    svg = subprocess.run(["dot", "-Tsvg"], input=small_dot.stdout, capture_output=True, timeout=60)
    check(svg.returncode == 0 and svg.stderr == b"" and b"</svg>" in svg.stdout, f"dot -Tsvg: {svg.stderr[:300]!r}")
    check(b'stroke="red"' in svg.stdout, "loop edges drawn red")


# The report's tree characters in code page 437, and the width of a level.
BOX = b" \xb3\xc3\xc0\xc4"


def report_places(text):
    """(depth, name) of each line of a report printed with SHIFT 2."""
    places = []
    for line in text.splitlines():
        name = line.lstrip(BOX)
        places.append(((len(line) - len(name)) // 3 - 1, name))
    return places


def json_places(data):
    places, stack = [], [(data, 0)]
    while stack:
        item, depth = stack.pop()
        places.append((depth, item["name"].encode("latin-1"), item.get("expired", False), "flags" in item))
        stack.extend((child, depth + 1) for child in reversed(item["children"]))
    return places


def page_places(page):
    """(depth, name, expired, flags) of each line of the page's tree data."""
    start = page.index(b'id="tree-data"')
    block = page[page.index(b">", start) + 1:page.index(b"</script>", start)]
    places = []
    for line in block.decode("ascii").splitlines():
        if line:
            depth, _, bits, _, flags, name = line.split("\t")
            name = json.loads('"' + name + '"').encode("latin-1")
            places.append((int(depth), name, bool(int(bits) & 2), flags))
    return places


def dot_name(label):
    """The bytes of a DOT vertex label: escapes undone, flag letters cut."""
    import re
    label = label.split(b"\\n[")[0].replace(b"&amp;", b"&")
    return re.sub(rb'\\\\u00([0-9a-f]{2})|\\(.)', lambda m: bytes([int(m[1], 16)]) if m[1] else m[2], label)


def dot_edges(text):
    """(from name, to name, style) of each edge of the DOT text."""
    import re
    names = {vertex: dot_name(label) for vertex, label in
             re.findall(rb'^ *(n\d+) \[label="((?:[^"\\]|\\.)*)"', text, re.M)}
    return {(names[a], names[b], b"dotted" in rest) for a, b, rest in re.findall(rb"(n\d+) -> (n\d+) \[([^]]*)\]", text)}


def one_tree(day):
    """Expired entries (31 days, and below them), one kept at exactly PERIOD,
    points, flags and a day after today, for PERIOD 30."""
    N = rf.Node
    return N(b"2:5020/52", day - 400, children=[
        N(b"2:5020/10", day, flags=[(b"A", day), (b"R", day - 40)], children=[
            N(b"2:463/68", day - 31, children=[N(b"2:460/58", day)]),
            N(b"2:463/69", day - 30, children=[N(b"2:463/69.1", day)]),
        ]),
        N(b"2:5030/1.5", day - 1, flags=[(b"H", day)], children=[N(b"2:5030/7", day - 20)]),
        N(b"2:5040/1", day + 3),
    ])


def test_one_tree_in_every_view(program, work):
    day = rf.today_day_number()
    stored = one_tree(day)
    node = os.path.join(work, "one-tree")
    cfg = rf.write_node(node, stored, extra_config="PERIOD 30\nNOPOINTS\nNOFLAGS\n")
    shown = [(0, b"2:5020/52"), (1, b"2:5020/10"), (2, b"2:463/69"), (1, b"2:5030/1.5"), (2, b"2:5030/7"),
             (1, b"2:5040/1")]
    report = run(program, ["--routes", cfg], node)
    check(report_places(report.stdout) == shown, f"report: {report.stdout!r}")
    data = json.loads(run(program, ["--routes=json", cfg], node).stdout)
    check([place[:2] for place in json_places(data)] == shown, f"JSON tree {json_places(data)}")
    check(not any(place[2] or place[3] for place in json_places(data)), "JSON: no flags, nothing expired")
    check(data.get("thisSystem") is True and data["started"] == rf.iso_date(day - 400), "JSON root is this system")
    dot = run(program, ["--routes=dot", cfg], node).stdout
    edges = {(a, b) for a, b, _ in dot_edges(dot)}
    want = {(name, parent) for (depth, name), parent in zip(shown[1:], [b"2:5020/52", b"2:5020/10", b"2:5020/52",
                                                                        b"2:5030/1.5", b"2:5020/52"])}
    check(edges == want, f"DOT edges {edges}")
    check(b"[AR]" not in dot and b"[H]" not in dot, "DOT: no flag letters")
    page_file = os.path.join(node, "page.html")
    check(run(program, ["--html", page_file, cfg], node).returncode == 0, "--html")
    page = open(page_file, "rb").read()
    check([place[:2] for place in page_places(page)] == shown, f"page tree {page_places(page)}")
    html = page[:page.index(b'id="tree-data"')]
    check(b'class="flags"' not in html and all(not place[3] for place in page_places(page)), "page: no flags")
    check(b"<dt>H</dt>" not in page, "page: no flag legend")

    # --all: the stored tree, what a run removes marked (2:463/68 and all
    # below it; the mark R), points kept.
    expired = {b"2:463/68", b"2:460/58"}
    every = json_places(stored_json := json.loads(run(program, ["--routes=json", "--all", cfg], node).stdout))
    want_all = [(0, b"2:5020/52"), (1, b"2:5020/10"), (2, b"2:463/68"), (3, b"2:460/58"), (2, b"2:463/69"),
                (3, b"2:463/69.1"), (1, b"2:5030/1.5"), (2, b"2:5030/7"), (1, b"2:5040/1")]
    check([place[:2] for place in every] == want_all, f"--all JSON tree {every}")
    check({place[1] for place in every if place[2]} == expired, f"--all JSON expired {every}")
    check(stored_json["started"] == rf.iso_date(day - 400), "--all root")
    run(program, ["--html", page_file, "--all", cfg], node)
    paged = page_places(open(page_file, "rb").read())
    check([place[:2] for place in paged] == want_all, f"--all page tree {paged}")
    check({place[1] for place in paged if place[2]} == expired, f"--all page expired {paged}")
    dotted = {(a, b) for a, b, is_dotted in dot_edges(run(program, ["--routes=dot", "--all", cfg], node).stdout)
              if is_dotted}
    check(dotted == {(b"2:463/68", b"2:5020/10"), (b"2:460/58", b"2:463/68")}, f"--all DOT dotted {dotted}")
    all_report = run(program, ["--routes", "--all", cfg], node)
    check(report_places(all_report.stdout) == want_all, f"--all report {all_report.stdout!r}")


def test_dot_selections(program, work):
    """Parts of a 3,000-node tree drawn by dot: a subtree, two levels, the
    last days; every edge of the part's map and nothing else."""
    import time
    day = rf.today_day_number()
    root = rf.generated_tree(3000, day, seed=3, pool_size=1500, max_age=60)
    node = os.path.join(work, "dot")
    cfg = rf.write_node(node, root)
    hub = max(root.children, key=lambda child: len(child.children)).name

    def expected(starts, depth, since):
        edges, stack = set(), [(start, 0) for start in starts]
        while stack:
            parent, level = stack.pop()
            for child in parent.children:
                if (depth is None or level < depth) and (since is None or day - child.last_seen <= since):
                    edges.add((folded(child.name), folded(parent.name)))
                    stack.append((child, level + 1))
        return edges

    def places_of(name):
        found, stack = [], [root]
        while stack:
            item = stack.pop()
            if folded(item.name) == folded(name):
                found.append(item)
            stack.extend(item.children)
        return found

    for options, starts, depth, since in ((["--depth", "2"], [root], 2, None),
                                          (["--subtree", hub.decode()], places_of(hub), None, None),
                                          (["--subtree", hub.decode(), "--depth", "1"], places_of(hub), 1, None),
                                          (["--since", "30", "--depth", "3"], [root], 3, 30)):
        result = run(program, ["--routes=dot"] + options + [cfg], node)
        check(result.returncode == 0, f"{options}: {result.stderr!r}")
        drawn = {(folded(a), folded(b)) for a, b, _ in dot_edges(result.stdout)}
        check(drawn == expected(starts, depth, since), f"{options}: {len(drawn)} edges")
        began = time.monotonic()
        svg = subprocess.run(["dot", "-Tsvg"], input=result.stdout, capture_output=True, timeout=120)
        print(f"dot -Tsvg {' '.join(options)}: {len(drawn)} edges, {time.monotonic() - began:.1f} s")
        check(svg.returncode == 0 and b"</svg>" in svg.stdout, f"{options}: dot -Tsvg {svg.stderr[:300]!r}")
        check(b'class="cluster"' in svg.stdout, f"{options}: networks drawn as clusters")
    missing = run(program, ["--routes=dot", "--subtree", "9:9/9", cfg], node)
    check(missing.returncode == 1 and missing.stderr == b"No system [9:9/9] in the route tree\n",
          f"missing subtree: {missing.stderr!r}")
    refused = run(program, ["--routes=json", "--depth", "2", cfg], node)
    check(refused.returncode == 2 and b"--depth is for routes=dot only" in refused.stderr, f"{refused.stderr!r}")


def iter_loops(data):
    stack = [data]
    while stack:
        item = stack.pop()
        if item.get("loop"):
            yield item
        stack.extend(item["children"])


def nearest_rank(values, fraction):
    return values[max(1, math.ceil(fraction * len(values))) - 1]


def test_transit(program, work):
    node = os.path.join(work, "transit")
    cfg = rf.write_node(node, rf.worked_example(rf.today_day_number()), statistics="transit.log")
    lines = [
        rf.log_line("2:5020/52", "04 Apr 98  23:59:01", 90),
        rf.log_line("2:5020/10.1", "03 Apr 98  10:00:00", 93784),
        rf.log_line("1:2/3", "01 Jan 99  00:00:00", 600),
        "a line of something else\n",
        rf.log_line("2:5020/52", "06 Apr 98  00:00:00", 0xFFFFFFC4),
        rf.log_line("2:5020/52", "02 Apr 98  12:00:00", 4000),
    ]
    with open(os.path.join(node, "netmail", "transit.log"), "w") as f:
        f.writelines(lines)
    result = run(program, ["--transit=json", cfg], node)
    check(result.returncode == 0, f"--transit=json status {result.returncode}")
    check(result.stderr == b"Line 4 of [%s] is no statistics line\n"
          % os.path.join(node, "netmail", "transit.log").encode(), f"unreadable line named: {result.stderr!r}")
    summary = json.loads(result.stdout)
    fido = summary["networks"][0]
    check([n["network"] for n in summary["networks"]] == ["2:5020", "1:2"], "networks, the busiest first")
    check((fido["messages"], fido["minimum"], fido["median"], fido["p90"], fido["maximum"], fido["clockSkew"])
          == (3, 90, 4000, 93784, 93784, 1), f"2:5020 figures {fido}")
    check((fido["firstDate"], fido["lastDate"]) == ("1998-04-02 12:00:00", "1998-04-04 23:59:01"), "dates")
    check(summary["total"]["messages"] == 4 and summary["unreadableLines"] == 1, "totals")
    text = run(program, ["--transit", cfg], node)
    check(b"\n2:5020          3  0 d 00:01:30  0 d 01:06:40  1 d 02:03:04" in text.stdout, f"table: {text.stdout!r}")

    # A million generated lines: counts and extremes exact, quantiles
    # within 1%.
    rng = random.Random(5)
    networks = ["2:5020", "2:463", "1:229", "3:633", "2:4650"]
    # Lines are put together from parts formatted once: the origins and
    # dates of a few thousand heads, the transit forms of a pool of totals
    # spread from seconds to weeks.
    heads = [("%-15s %25s" % ("%s/%d" % (networks[i % 5], i % 97), "%02d Mar 24  %02d:%02d:00"
                               % (1 + i % 28, i % 24, i % 60)), networks[i % 5]) for i in range(5000)]
    pool = [int(min(rng.lognormvariate(math.log(3600), 1.8), 2.0e9)) for _ in range(20000)]
    tails = [rf.log_line("", "", total)[41:] for total in pool]
    values = {network: [] for network in networks}
    with open(os.path.join(node, "netmail", "transit.log"), "w") as f:
        chunk = []
        for i in range(1000000):
            head, network = heads[i % 5000]
            pick = rng.randrange(20000)
            values[network].append(pool[pick])
            chunk.append(head + tails[pick])
            if len(chunk) == 50000:
                f.writelines(chunk)
                chunk = []
    result = run(program, ["--transit=json", cfg], node)
    check(result.returncode == 0 and result.stderr == b"", f"million-line log: {result.stderr[:300]!r}")
    summary = json.loads(result.stdout)
    check(summary["total"]["messages"] == 1000000, "a million messages")
    for figures in summary["networks"]:
        exact = sorted(values[figures["network"]])
        check(figures["messages"] == len(exact), f"count of {figures['network']}")
        check((figures["minimum"], figures["maximum"]) == (exact[0], exact[-1]), f"extremes of {figures['network']}")
        for key, fraction in (("median", 0.5), ("p90", 0.9)):
            want = nearest_rank(exact, fraction)
            check(abs(figures[key] - want) <= want * 0.01, f"{key} of {figures['network']}: {figures[key]} vs {want}")
    check(summary["total"]["firstDate"] == "2024-03-01 00:00:00", f"first date {summary['total']['firstDate']}")


def main():
    program = os.path.abspath(sys.argv[1])
    for tool in ("dot", "nop", "gc"):
        if shutil.which(tool) is None:
            print(f"SKIP: Graphviz's {tool} is not installed")
            return 77
    work = tempfile.mkdtemp(prefix="tarnwick-views-")
    try:
        test_worked_example(program, work)
        test_one_tree_in_every_view(program, work)
        test_dot_selections(program, work)
        test_generated_trees(program, work)
        test_transit(program, work)
    finally:
        shutil.rmtree(work)
    if FAILURES:
        print(f"{len(FAILURES)} failures")
        return 1
    print("all views checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
