#!/usr/bin/env python3
"""Splits a build tree's tests into lanes that run side by side, each on its own Wine
server and display: test-lanes.py <build dir> <lanes> <out prefix>.

Writes <out prefix><k> for each lane k, in the form ctest's -I takes from a file
("0,0,0,<number>,<number>,..."). The programs that hold the desktop (resource lock
Desktop) take turns within a lane, so they are shared out first, longest first, each to the
lane with the least of them; then the others, each to the lane with the least in all. A
test's length is the one ctest recorded in the tree, else its COST, else 1. A program that
makes a prefix of its own beside the run's (the name-space test) stays in the first lane,
whose prefix is the one it derives its own from. The tests of one fixture (its setup, its
users and its cleanup) stay together: a fixture's servers are started once.
"""
import json
import os
import subprocess
import sys

FIRST_LANE_ONLY = ("_netns",)


def main():
    build, lanes, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    shown = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                           check=True, capture_output=True, text=True).stdout
    tests = json.loads(shown)["tests"]
    recorded = {}
    cost_file = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
    if os.path.exists(cost_file):
        with open(cost_file) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3:
                    try:
                        recorded[parts[0]] = float(parts[2])
                    except ValueError:
                        pass

    # Units: a test alone, or the tests of one fixture together.
    units = {}
    for number, test in enumerate(tests, 1):
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        cost = recorded.get(test["name"]) or float(props.get("COST", 0) or 0) or 1.0
        desktop = "Desktop" in (props.get("RESOURCE_LOCK") or [])
        fixtures = [f for key in ("FIXTURES_SETUP", "FIXTURES_CLEANUP", "FIXTURES_REQUIRED")
                    for f in (props.get(key) or [])]
        key = "fixture " + sorted(fixtures)[0] if fixtures else test["name"]
        unit = units.setdefault(key, {"numbers": [], "cost": 0.0, "desktop": False,
                                      "first": False})
        unit["numbers"].append(number)
        unit["cost"] += cost
        unit["desktop"] |= desktop
        unit["first"] |= test["name"].endswith(FIRST_LANE_ONLY)

    numbers = [[] for _ in range(lanes)]
    desktop_load = [0.0] * lanes
    load = [0.0] * lanes

    def place(lane, unit):
        numbers[lane].extend(unit["numbers"])
        load[lane] += unit["cost"]
        if unit["desktop"]:
            desktop_load[lane] += unit["cost"]

    rest = []
    for unit in units.values():
        if unit["first"]:
            place(0, unit)
        else:
            rest.append(unit)
    rest.sort(key=lambda u: -u["cost"])
    for unit in (u for u in rest if u["desktop"]):
        place(min(range(lanes), key=lambda k: (desktop_load[k], load[k])), unit)
    for unit in (u for u in rest if not u["desktop"]):
        place(min(range(lanes), key=lambda k: load[k]), unit)

    for lane in range(lanes):
        with open(f"{out}{lane}", "w") as f:
            # A lane with no test is given test number 0, which no test has.
            f.write(",".join(["0", "0", "0"] + [str(n) for n in sorted(numbers[lane]) or [0]]))
            f.write("\n")


if __name__ == "__main__":
    main()
