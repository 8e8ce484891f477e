#!/usr/bin/env python3
"""Reads a DuplexaBenchmarks JSON file and prints, for every case, the fastest repetition's
time per sample and its ratio to memcpyFloor at the same block size, from the same run:

    build/DuplexaBenchmarks --benchmark_filter='/(64|512)(/|$)' --benchmark_repetitions=10 \\
        --benchmark_enable_random_interleaving=true --benchmark_out=bench.json
    bench/ratios.py bench.json
"""

import collections
import json
import sys

fastest = collections.defaultdict(lambda: float("inf"))

with open(sys.argv[1]) as f:
    for case in json.load(f)["benchmarks"]:
        if case.get("run_type") == "iteration" and "per_sample" in case:
            name = case.get("run_name", case["name"])
            fastest[name] = min(fastest[name], case["per_sample"] * 1e9)

floors = {name.split("/")[1]: ns for name, ns in fastest.items() if name.startswith("memcpyFloor/")}

for name in sorted(fastest, key=lambda n: (int(n.split("/")[1]), n)):
    floor = floors.get(name.split("/")[1])
    ratio = f"{fastest[name] / floor:5.2f}x" if floor else ""
    print(f"{name:36} {fastest[name]:7.3f} ns  {ratio}")
