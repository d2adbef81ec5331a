#!/usr/bin/env python3
"""Start-up of the viewer against git and tig on three generated repositories.

Each round starts, in turn, the viewer (through startup_timing_probe, which prints when each phase was
reached and the process's CPU time by then), `git log -n 500` with the viewer's format, tig in a tmux pane
(time until its first commit row shows) and `git show --numstat` of the commit whose files the probe asked
for. Prints the median of each phase over the rounds, in milliseconds from the moment the process was
started, beside the CPU milliseconds the viewer had spent by then (a measure that a busy machine disturbs
less), and the ratios the viewer is held to.

The commit's details are asked for once the painted window has settled (no frame for 250 ms, as a click
comes to a window that has finished its start-up work): "details" is the time until its changed files are
in, "revno" until the whole details are (the revision number in, details no longer loading). The idle
window starts 500 ms after that, when the load is complete: "idle_cpu_ms" is the CPU time the process
spent over its 2 s and "idle_wakeups" the context switches of all its threads (the probe's own timer
accounts for about two); the probe's JSON line names the threads that woke.

With --against OTHER_BUILD the viewer of that build runs in the same rounds, right before this one's, and
its phases are printed beside them: a before/after table from one run of a busy machine.

    benchmarks/startup/startup_benchmark.py [--build build] [--against BUILD] [--rounds 5] [--cache DIR]
                                            [--only NAME]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
MAKER = SOURCE.parent / "shared" / "tools" / "make-history-repo.py"
LOG_FORMAT = "%H%x00%P%x00%an%x00%ae%x00%cI%x00%s%x00%D%x00%b%x00"
PHASES = ["application", "engine_ready", "root_created", "root_loaded", "window_shown", "scene_graph", "first_frame",
          "scope", "branches", "commits", "painted"]


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kwargs)


def git(repo, *args):
    return run(["git", "-C", str(repo), *args]).stdout.decode()


def make_history(target, *extra):
    if not (target / ".git").exists():
        run([sys.executable, str(MAKER), str(target), *extra])


def make_wide_commit(target):
    """A history whose newest commit changes 10,000 files and adds a 50 MB text file."""
    if (target / "big.txt").exists():
        return
    make_history(target, "--commits", "2000", "--files", "10000")
    for index, path in enumerate(sorted(p for p in target.rglob("*.txt") if ".git" not in p.parts)):
        with open(path, "a") as handle:
            handle.write(f"wide change {index}\n")
    with open(target / "big.txt", "w") as handle:
        line = "a fifty megabyte text file, one line of many, " * 2 + "\n"
        handle.write(line * (50 * 1024 * 1024 // len(line)))
    git(target, "add", "-A")
    git(target, "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "-q", "-m",
        "wide change")


def repositories(cache):
    cache.mkdir(parents=True, exist_ok=True)
    made = {
        "200k": (cache / "history-200k", lambda t: make_history(t, "--commits", "200000")),
        "20k-2000-branches": (cache / "history-20k-2000",
                              lambda t: make_history(t, "--commits", "20000", "--branches", "2000")),
        "wide-newest-commit": (cache / "wide-newest", make_wide_commit),
    }
    for name, (target, make) in made.items():
        make(target)
    return {name: target for name, (target, _) in made.items()}


def time_viewer(probe, repo):
    profile = tempfile.mkdtemp(prefix="startup-bench-")
    try:
        started = time.time_ns()
        out = subprocess.run([str(probe), str(repo), f"--user-data-dir={profile}"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=180).stdout.decode()
        line = next((l for l in out.splitlines() if l.startswith("{")), "{}")
        marks = json.loads(line)
        result = {p: (marks[p] - started) / 1e6 for p in PHASES + ["files"] if p in marks}
        result["cpu"] = marks.get("cpu_ms", {})
        if "files" in marks and "details_requested" in marks:
            result["details"] = (marks["files"] - marks["details_requested"]) / 1e6
        if "details_complete" in marks and "details_requested" in marks:
            result["revno"] = (marks["details_complete"] - marks["details_requested"]) / 1e6
        result["idle_cpu_ms"] = marks.get("idle_cpu_ms")
        result["idle_wakeups"] = marks.get("idle_wakeups")
        result["details_oid"] = marks.get("details_oid")
        return result
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def time_command(args):
    started = time.perf_counter()
    run(args)
    return (time.perf_counter() - started) * 1000


def time_tig(repo):
    subject = git(repo, "log", "-1", "--format=%s").strip()[:40]
    session = f"startup-bench-{os.getpid()}"
    started = time.perf_counter()
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "200", "-y", "50", "-c", str(repo), "tig"],
                   check=True)
    try:
        while time.perf_counter() - started < 120:
            pane = subprocess.run(["tmux", "capture-pane", "-p", "-t", session], stdout=subprocess.PIPE).stdout
            if subject.encode() in pane:
                return (time.perf_counter() - started) * 1000
            time.sleep(0.005)
        return float("nan")
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(SOURCE / "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cache", default=str(Path.home() / ".cache" / "sorvane" / "startup-bench"))
    parser.add_argument("--only", help="one repository name")
    parser.add_argument("--against", help="a second build to compare with in the same rounds")
    options = parser.parse_args()

    probe = Path(options.build) / "bin" / "startup_timing_probe"
    other = Path(options.against) / "bin" / "startup_timing_probe" if options.against else None
    for needed in (probe, other):
        if needed and not needed.exists():
            sys.exit(f"{needed} is missing: configure with -DSORVANE_BUILD_BENCHMARKS=ON and build it")
    xvfb = None
    if not os.environ.get("DISPLAY"):
        os.environ["DISPLAY"] = ":77"
        xvfb = subprocess.Popen(["Xvfb", ":77", "-screen", "0", "1600x1000x24"], stderr=subprocess.DEVNULL)
        time.sleep(1)
    os.environ.pop("QT_QPA_PLATFORM", None)
    try:
        for name, repo in repositories(Path(options.cache)).items():
            if options.only and name != options.only:
                continue
            rounds = {"viewer": [], "against": [], "git_log": [], "tig": [], "git_show": []}
            for _ in range(options.rounds):
                if other:
                    rounds["against"].append(time_viewer(other, repo))
                viewer = time_viewer(probe, repo)
                rounds["viewer"].append(viewer)
                rounds["git_log"].append(time_command(["git", "-C", str(repo), "log", "-n", "500",
                                                       f"--pretty=format:{LOG_FORMAT}"]))
                if shutil.which("tig"):
                    rounds["tig"].append(time_tig(repo))
                if viewer.get("details_oid"):
                    rounds["git_show"].append(time_command(["git", "-C", str(repo), "show", "--numstat",
                                                            "--format=", viewer["details_oid"]]))
            report(name, rounds)
    finally:
        if xvfb:
            xvfb.terminate()


def phase_columns(runs, phase):
    line = f"{median([r.get(phase) for r in runs]):10.0f}"
    if phase in PHASES:
        line += f"{median([r['cpu'].get(phase) for r in runs]):8.0f}"
    return line


def report(name, rounds):
    print(f"\n{name}: median of {len(rounds['viewer'])} rounds, ms from process start (and CPU ms by then)")
    if rounds["against"]:
        print(f"  {'':<14}{'against':>18}{'this build':>18}")
    for phase in PHASES + ["details", "revno", "idle_cpu_ms", "idle_wakeups"]:
        line = f"  {phase:<14}"
        if rounds["against"]:
            line += f"{phase_columns(rounds['against'], phase):<18}"
        print(line + phase_columns(rounds["viewer"], phase))
    painted = median([r.get("painted") for r in rounds["viewer"]])
    for other in ("git_log", "tig", "git_show"):
        print(f"  {other:<14}{median(rounds[other]):10.0f}")
    tig = median(rounds["tig"])
    show = median(rounds["git_show"])
    details = median([r.get("details") for r in rounds["viewer"]])
    print(f"  painted / tig {painted / tig:9.2f}   details / git show {details / show:6.2f}")


if __name__ == "__main__":
    main()
