#!/usr/bin/env python3
"""Runs the demo program and checks its exit status, its one JSON line and its standard error.

usage: check_demo_run.py [--status N] [--expect-json JSON] [--at-least KEY=NUMBER]... [--stderr-contains TEXT]
                         [--expect-dump TEXT] [--no-qml-warnings] -- COMMAND...

--expect-json gives a subset of the expected line: objects are matched key by key, numbers to 1e-9.
--at-least asks a top-level number of the line to be no less than NUMBER.
--expect-dump gives the exact text printed after the JSON line (a run with --dump).
"""
import argparse
import json
import math
import re
import subprocess
import sys

QML_WARNING = re.compile(r"(qrc:|file:|\.qml:\d+|\bQML\b)")


def mismatches(expected, actual, path):
    if isinstance(expected, dict):
        if not isinstance(actual, dict):
            return [f"{path}: {actual!r} is not an object"]
        found = []
        for key, value in expected.items():
            if key not in actual:
                found.append(f"{path}.{key}: missing")
            else:
                found += mismatches(value, actual[key], f"{path}.{key}")
        return found
    if isinstance(expected, list):
        if not isinstance(actual, list) or len(actual) != len(expected):
            return [f"{path}: {actual!r} is not {expected!r}"]
        found = []
        for index, (want, have) in enumerate(zip(expected, actual)):
            found += mismatches(want, have, f"{path}[{index}]")
        return found
    if isinstance(expected, bool) or not isinstance(expected, (int, float)):
        return [] if expected == actual else [f"{path}: {actual!r} is not {expected!r}"]
    if isinstance(actual, bool) or not isinstance(actual, (int, float)) or not math.isclose(
            actual, expected, rel_tol=0, abs_tol=1e-9):
        return [f"{path}: {actual!r} is not {expected!r}"]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--expect-json")
    parser.add_argument("--at-least", action="append", default=[])
    parser.add_argument("--stderr-contains")
    parser.add_argument("--expect-dump")
    parser.add_argument("--no-qml-warnings", action="store_true")
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()

    run = subprocess.run(options.command, capture_output=True, text=True, timeout=100)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    problems = []
    if run.returncode != options.status:
        problems.append(f"exit status {run.returncode}, expected {options.status}")
    lines = run.stdout.splitlines()
    if options.expect_dump is not None:
        dump = "\n".join(lines[1:])
        if dump != options.expect_dump.rstrip("\n"):
            problems.append(f"dump {dump!r}, expected {options.expect_dump!r}")
        lines = lines[:1]
    if options.expect_json is not None or options.at_least:
        if len(lines) != 1:
            problems.append(f"{len(lines)} lines on standard output, expected one")
        else:
            line = json.loads(lines[0])
            if options.expect_json is not None:
                problems += mismatches(json.loads(options.expect_json), line, "line")
            for bound in options.at_least:
                key, number = bound.split("=", 1)
                value = line.get(key)
                if not isinstance(value, (int, float)) or value < float(number):
                    problems.append(f"line.{key}: {value!r} is less than {number}")
    if options.stderr_contains is not None and options.stderr_contains not in run.stderr:
        problems.append(f"standard error does not contain {options.stderr_contains!r}")
    if options.no_qml_warnings:
        problems += [f"QML warning: {line}" for line in run.stderr.splitlines() if QML_WARNING.search(line)]
    for problem in problems:
        print("FAIL:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
