#!/usr/bin/env python3
"""Graphviz on the route map: generates a route tree (systems drawn from a
pool, so names repeat and branches loop), writes --routes=dot with each
selection and times `dot -Tsvg` on it, with a time limit per drawing.

    python3 bench/dot_bench.py --tarnwick build-release/tarnwick --nodes 3000

Prints vertices, edges and seconds per selection. Stdlib and Graphviz only.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "views"))
import route_fixtures as rf  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnwick", required=True)
    parser.add_argument("--nodes", type=int, default=3000)
    parser.add_argument("--limit", type=int, default=300, help="seconds allowed per drawing")
    args = parser.parse_args()
    if shutil.which("dot") is None:
        sys.exit("Graphviz's dot is not installed")
    work = tempfile.mkdtemp(prefix="tarnwick-dot-bench-")
    try:
        day = rf.today_day_number()
        root = rf.generated_tree(args.nodes, day, seed=3, pool_size=max(400, args.nodes // 2), max_age=60)
        cfg = rf.write_node(work, root)
        hub = max(root.children, key=lambda child: len(child.children)).name.decode("latin-1")
        selections = [[], ["--depth", "1"], ["--depth", "2"], ["--subtree", hub], ["--subtree", hub, "--depth", "2"],
                      ["--since", "7"], ["--since", "30", "--depth", "3"]]
        print(f"{'selection':<32} {'vertices':>8} {'edges':>7} {'dot -Tsvg s':>12}")
        for selection in selections:
            graph = subprocess.run([os.path.abspath(args.tarnwick), "--routes=dot"] + selection + [cfg], cwd=work,
                                   capture_output=True, check=True).stdout
            vertices = len(re.findall(rb"^ *n\d+ \[label=", graph, re.M))
            edges = len(re.findall(rb" -> ", graph))
            began = time.monotonic()
            try:
                subprocess.run(["dot", "-Tsvg", "-o", os.devnull], input=graph, check=True, timeout=args.limit)
                seconds = f"{time.monotonic() - began:.1f}"
            except subprocess.TimeoutExpired:
                seconds = f"> {args.limit}"
            print(f"{' '.join(selection) or '(whole tree)':<32} {vertices:>8} {edges:>7} {seconds:>12}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
