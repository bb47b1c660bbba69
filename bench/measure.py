#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Times the benchmark's commands and prints the table.

Usage: measure.py PLAN.json RUNS

PLAN is a list of inputs, each {"label": ..., "out": folder, "base": [names],
"commands": [[name, argv], ...]}; the ratios are to the base, the fastest (by
median wall time) of the commands named in "base". A command may carry a goal
as a third element, {"time": ratio, "memory_mib": extra}: its median wall time
at most ratio times the base's and, when extra is given, its peak memory at
most the base's plus extra MiB; {"against": name} compares with that command
instead of the base, and a list holds several goals. Every command runs once to warm the caches,
then RUNS times; the runs of one input are interleaved and rotated (A B C,
B C A, C A B, ...) so that a machine whose load drifts treats every command
alike. Before each run the output folder is emptied and the file system
synced. Wall time is measured around the child, CPU time (user + system) and
peak memory (maximum resident set size, through GNU time) come from the
kernel's accounting of that child. Exits with 1 when a command misses its
goal."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import time


def run_once(argv, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # Every run starts with no dirty pages of an earlier one left to write.
    os.sync()
    # The kernel counts the memory of a child from before its exec: started
    # from this interpreter, every command would show at least its size. GNU
    # time is a small process in between and reports the command's own peak.
    peak_file = out + ".peak"
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"measure: {' '.join(argv)} failed ({os.waitstatus_to_exitcode(status)})")
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(peak_file)
    return wall, usage.ru_utime + usage.ru_stime, peak_kib / 1024


def main():
    plan = json.load(open(sys.argv[1]))
    runs = int(sys.argv[2])
    print(f"{'input':52} {'command':17} {'median s':>9} {'vs base':>8} {'cpu s':>7} {'vs base':>8} "
          f"{'peak MiB':>9}  goal")
    failed = False
    for item in plan:
        print(f"measuring: {item['label']}", file=sys.stderr)
        commands = [(command[0], command[1]) for command in item["commands"]]
        goals = {command[0]: command[2] for command in item["commands"] if len(command) > 2}
        samples = {name: [] for name, _ in commands}
        for name, argv in commands:
            run_once(argv, item["out"])
        for round_number in range(runs):
            # Each round starts with the next command, so that none always
            # follows the same one (and its left-overs in the page cache).
            shift = round_number % len(commands)
            for name, argv in commands[shift:] + commands[:shift]:
                samples[name].append(run_once(argv, item["out"]))
        shutil.rmtree(item["out"], ignore_errors=True)

        def summary(name):
            walls, cpus, mems = zip(*samples[name])
            return statistics.median(walls), statistics.median(cpus), max(mems)

        base_name = min(item["base"], key=lambda name: summary(name)[0])
        base_wall, base_cpu, base_mem = summary(base_name)
        for i, (name, _) in enumerate(commands):
            wall, cpu, mem = summary(name)
            goal = ""
            if name in goals:
                wanted_all = goals[name] if isinstance(goals[name], list) else [goals[name]]
                missed = []
                for wanted in wanted_all:
                    against = wanted.get("against", base_name)
                    against_wall, _, against_mem = summary(against)
                    met = wall <= wanted["time"] * against_wall
                    text = f"time <= {wanted['time']} x {against}"
                    if "memory_mib" in wanted:
                        met = met and mem <= against_mem + wanted["memory_mib"]
                        text += f", memory <= {against} + {wanted['memory_mib']} MiB"
                    if not met:
                        missed.append(text)
                failed |= bool(missed)
                goal = "met" if not missed else f"MISSED ({'; '.join(missed)})"
            elif name == base_name:
                goal = "base"
            print(f"{item['label'] if i == 0 else '':52} {name:17} {wall:9.3f} {wall / base_wall:8.2f} "
                  f"{cpu:7.3f} {cpu / base_cpu:8.2f} {mem:9.1f}  {goal}", flush=True)
    sys.exit(1 if failed else 0)


main()
