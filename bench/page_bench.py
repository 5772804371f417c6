#!/usr/bin/env python3
"""The node page at scale: generates route trees of the given sizes (systems
drawn from a pool of 20,000, dates spread over PERIOD, flags, loops) and a
statistics log of thousands of networks, writes the page with --html, and
loads it in headless Chromium several times. For each size it prints the
page's size and the median time from the start of navigation to the end of
the load event (the browser's own Navigation Timing), and the time to the
end of parsing (domInteractive).

    python3 bench/page_bench.py --tarnwick build-release/tarnwick 3000 100000

Stdlib, Chromium and the test's DevTools driver only.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "views"))
import page_in_browser as browser  # noqa: E402
import route_fixtures as rf  # noqa: E402


def write_log(path, lines, networks, seed=5):
    rng = random.Random(seed)
    origins = [f"{rng.randint(1, 4)}:{rng.randint(1, 30000)}/{rng.randint(1, 400)}" for _ in range(networks)]
    with open(path, "w") as f:
        for i in range(lines):
            # A few busy networks, a long tail of quiet ones.
            origin = origins[min(int(rng.paretovariate(0.6)) - 1, networks - 1) if i % 2 else i % networks]
            total = int(min(rng.lognormvariate(8, 1.8), 2.0e9))
            f.write(rf.log_line(origin, "12 Mar 24  09:41:07", total))


def make_node(work, size, program):
    day = rf.today_day_number()
    root = rf.generated_tree(size, day, seed=13, pool_size=20000, max_age=89)
    node = os.path.join(work, f"node{size}")
    cfg = rf.write_node(node, root, statistics="transit.log")
    write_log(os.path.join(node, "netmail", "transit.log"), 200000, 9500)
    page = os.path.join(node, "index.html")
    result = subprocess.run([program, "--html", page, cfg], cwd=node, capture_output=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError(f"--html failed: {result.stderr[:500]!r}")
    return page


def load_times(tools, session, page, rounds):
    loads, parses = [], []
    for _ in range(rounds):
        url = "file://" + page + "?" + str(random.random())
        tools.send("Page.navigate", {"url": url}, session)
        # The page's own record of its load, once the load event has ended.
        timing = None
        while not timing:
            time.sleep(0.05)
            timing = browser.evaluate(tools, session, "(() => { const t = performance.getEntriesByType('navigation')[0];"
                                                      f" return location.href === {url!r} && t && t.loadEventEnd > 0"
                                                      " ? [t.loadEventEnd, t.domInteractive] : null; })()")
        loads.append(timing[0])
        parses.append(timing[1])
    return statistics.median(loads), statistics.median(parses)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnwick", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--keep", help="copy each page into this directory")
    parser.add_argument("sizes", type=int, nargs="+")
    args = parser.parse_args()
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        sys.exit("chromium is not installed")
    work = tempfile.mkdtemp(prefix="tarnwick-page-bench-")
    browser.TIMEOUT = 600
    tools = None
    try:
        tools = browser.DevTools(chromium, os.path.join(work, "profile"))
        target = tools.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = tools.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tools.send("Page.enable", session=session)
        print(f"{'nodes':>9} {'page bytes':>12} {'parsed ms':>10} {'loaded ms':>10}")
        for size in args.sizes:
            page = make_node(work, size, os.path.abspath(args.tarnwick))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                shutil.copy(page, os.path.join(args.keep, f"page-{size}.html"))
            loaded, parsed = load_times(tools, session, page, args.rounds)
            print(f"{size:>9} {os.path.getsize(page):>12,} {parsed:>10.0f} {loaded:>10.0f}", flush=True)
    finally:
        if tools is not None:
            tools.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
