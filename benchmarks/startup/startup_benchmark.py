#!/usr/bin/env python3
"""Start-up and interaction cost of the viewer against a bare Qt Quick window, git, tig and gitk.

Each round starts, in turn and pinned to the same cores, the bare window (startup_bare_window: the floor of
the first frame), the viewer (through startup_timing_probe, which prints when each phase was reached and the
process's CPU time by then), gitk (under wish with gitk_timing.tcl), tig in a tmux pane, and the git
commands the viewer's work is held to: `git log -n 500` with the viewer's format, `git show --numstat` of
the commit whose details the probe asked for, `git show` of the large file's change, and `git log -n 500 -i
--grep` of the filter. Odd rounds run them in the opposite order. Prints the median of each measure over the
rounds, in milliseconds from the moment the process was started (beside the CPU milliseconds the viewer had
spent by then), the load average of the rounds, and then one table of the goals: each figure, its ratio to
what it is held to and whether the goal is met.

The commit's details are asked for once the painted window has settled (no frame for 250 ms, as a click
comes to a window that has finished its start-up work): "details" is the time until its changed files are
in, "revno" until the whole details are. The idle window starts 500 ms after that: "idle_cpu_ms" is the CPU
time the process spent over its 2 s and "idle_wakeups" the context switches of all its threads. Then the
probe opens the diff tab of the 5,000-line file in that commit ("diff": from the request to the first frame
showing the loaded tab) and filters the whole history ("filter": from the entered text to the first frame
showing the rows). The peak resident set is taken with the list, the details and the diff tab open.

With --against OTHER_BUILD the viewer of that build runs in the same rounds, beside this one: a before/after
table from one run of a busy machine. A probe built before the diff tab and the filter were measured is run
without those options (the viewer refuses options it does not know); its columns for them stay empty.

    benchmarks/startup/startup_benchmark.py [--build build] [--against BUILD] [--rounds 5] [--cache DIR]
                                            [--only NAME] [--cpus 4-7] [--filter TEXT]
"""
import argparse
import functools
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
# The history generator sits in "shared/tools" beside the clone, or beside a folder of work trees.
MAKER = next((folder / "shared" / "tools" / "make-history-repo.py" for folder in SOURCE.parents
              if (folder / "shared" / "tools" / "make-history-repo.py").exists()),
             SOURCE.parent / "shared" / "tools" / "make-history-repo.py")
GITK_TIMING = HERE / "gitk_timing.tcl"
LOG_FORMAT = "%H%x00%P%x00%an%x00%ae%x00%cI%x00%s%x00%D%x00%b%x00"
PHASES = ["application", "engine_ready", "root_created", "root_loaded", "window_shown", "scene_graph", "first_frame",
          "scope", "branches", "commits", "painted"]
DAY = 86400
# The file of 5,000 lines whose change the diff tab shows; every tenth line changes.
LARGE_FILE = "large/five_thousand_lines.txt"
LARGE_FILE_LINES = 5000
# A cached repository is made again once its newest commit is this far from the age it is meant to have.
AGE_TOLERANCE = 2 * DAY
READY_MARK = "startup-bench-ready"
GITK_TIMEOUT = 300


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kwargs)


def git(repo, *args, env=None):
    return run(["git", "-C", str(repo), *args], env=env).stdout.decode()


class Repository:
    """A generated history: its maker's arguments, how old its newest commit is, and whether the commits
    of the large file's change top it (gitk runs only where they do: it shows the newest commit's diff at
    start, which on the wide commit takes minutes)."""

    def __init__(self, name, directory, maker_arguments, age_days, large_file=True):
        self.name = name
        self.directory = directory
        self.maker_arguments = maker_arguments
        self.age_days = age_days
        self.large_file = large_file

    def newest_epoch(self):
        return time.time() - self.age_days * DAY

    def ready(self):
        mark = self.directory / ".git" / READY_MARK
        if not mark.exists():
            return False
        made_for = float(mark.read_text().strip() or 0)
        return abs(made_for - self.newest_epoch()) < AGE_TOLERANCE

    def make(self):
        if self.ready():
            return
        shutil.rmtree(self.directory, ignore_errors=True)
        shutil.rmtree(self.directory.with_name(self.directory.name + ".origin.git"), ignore_errors=True)
        newest = int(self.newest_epoch())
        print(f"making {self.name} in {self.directory}", file=sys.stderr, flush=True)
        if self.maker_arguments is None:
            make_wide_commit(self.directory)
        else:
            # The large file's commits come after the generated ones, ending at the newest date.
            run([sys.executable, str(MAKER), str(self.directory), *self.maker_arguments,
                 "--end-epoch", str(newest - 600)])
        if self.large_file:
            add_large_file_change(self.directory, newest)
        (self.directory / ".git" / READY_MARK).write_text(f"{newest}\n")


def make_wide_commit(target):
    """A history whose newest commit changes 10,000 files and adds a 50 MB text file."""
    run([sys.executable, str(MAKER), str(target), "--commits", "2000", "--files", "10000"])
    for index, path in enumerate(sorted(p for p in target.rglob("*.txt") if ".git" not in p.parts)):
        with open(path, "a") as handle:
            handle.write(f"wide change {index}\n")
    with open(target / "big.txt", "w") as handle:
        line = "a fifty megabyte text file, one line of many, " * 2 + "\n"
        handle.write(line * (50 * 1024 * 1024 // len(line)))
    git(target, "add", "-A")
    git(target, "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "-q", "-m",
        "wide change")


def add_large_file_change(target, newest):
    """Three commits on top: the large file added, every tenth line of it changed (the commit whose details
    and diff are measured: the list's second row), and a small note, dated up to the newest date."""
    def commit(message, epoch):
        env = dict(os.environ, GIT_AUTHOR_DATE=f"@{epoch} +0000", GIT_COMMITTER_DATE=f"@{epoch} +0000")
        git(target, "add", "-A", env=env)
        git(target, "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "-q", "-m",
            message, env=env)

    path = target / LARGE_FILE
    path.parent.mkdir(parents=True, exist_ok=True)
    lines = [f"line {k} of the large file, long enough to be a line of real code in a source file\n"
             for k in range(LARGE_FILE_LINES)]
    path.write_text("".join(lines))
    commit("Add the large file", newest - 300)
    path.write_text("".join(f"reworded {line}" if k % 10 == 0 else line for k, line in enumerate(lines)))
    commit("Reword every tenth line of the large file", newest - 200)
    note = target / "notes" / "follow_up.txt"
    note.parent.mkdir(parents=True, exist_ok=True)
    note.write_text("a note after the large change\n")
    commit("Add a note", newest - 100)


def repositories(cache):
    cache.mkdir(parents=True, exist_ok=True)
    made = [
        Repository("200k", cache / "history-200k-large-file", ["--commits", "200000"], 0),
        Repository("20k-2000-branches", cache / "history-20k-2000-large-file",
                   ["--commits", "20000", "--branches", "2000"], 0),
        Repository("12k-week-old", cache / "history-12k-week-old", ["--commits", "12000"], 7),
        # The default one-month list of this one is empty.
        Repository("12k-four-months-old", cache / "history-12k-four-months-old", ["--commits", "12000"], 122),
        Repository("wide-newest-commit", cache / "wide-newest", None, 0, large_file=False),
    ]
    return made


class Runner:
    """Starts every program pinned to the same cores."""

    def __init__(self, cpus):
        self.pin = ["taskset", "-c", cpus]

    def time_bare_window(self, program):
        started = time.time_ns()
        out = subprocess.run([*self.pin, str(program)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=60).stdout.decode()
        marks = json_line(out)
        return {"first_frame": since(marks, "first_frame", started), "peak_rss_kib": marks.get("peak_rss_kib")}

    def time_viewer(self, probe, repo, diff_path, filter_text):
        profile = tempfile.mkdtemp(prefix="startup-bench-")
        arguments = [*self.pin, str(probe), str(repo), f"--user-data-dir={profile}"]
        if takes_follow_ups(probe):
            arguments.append(f"--filter={filter_text}")
            if diff_path:
                arguments.append(f"--diff={diff_path}")
        try:
            started = time.time_ns()
            out = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 timeout=240).stdout.decode()
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        marks = json_line(out)
        result = {p: since(marks, p, started) for p in PHASES + ["files"]}
        result["cpu"] = marks.get("cpu_ms", {})
        for measure, begin, end in (("details", "details_requested", "files"),
                                    ("revno", "details_requested", "details_complete"),
                                    ("diff", "diff_requested", "diff_painted"),
                                    ("filter", "filter_requested", "filter_painted")):
            if begin in marks and end in marks:
                result[measure] = (marks[end] - marks[begin]) / 1e6
        for key in ("idle_cpu_ms", "idle_wakeups", "details_oid", "commit_rows", "filter_rows",
                    "peak_rss_kib_details", "peak_rss_kib_diff", "peak_rss_kib"):
            result[key] = marks.get(key)
        result["errors"] = {key: marks[key] for key in ("details_error", "diff_error", "filter_error")
                            if key in marks}
        return result

    def time_command(self, args):
        started = time.perf_counter()
        run([*self.pin, *args])
        return (time.perf_counter() - started) * 1000

    def time_gitk(self, repo, diff_commit):
        # Its own home: gitk reads and may write its settings there.
        home = tempfile.mkdtemp(prefix="startup-bench-gitk-")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home)
        try:
            started = time.time_ns()
            out = subprocess.run([*self.pin, "wish", str(GITK_TIMING), shutil.which("gitk"), diff_commit],
                                 cwd=repo, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 timeout=GITK_TIMEOUT).stdout.decode()
        except subprocess.TimeoutExpired:
            return {}
        finally:
            shutil.rmtree(home, ignore_errors=True)
        stamps = dict(line.split(" ", 1) for line in out.splitlines() if " " in line)
        result = {}
        if "first_rows" in stamps:
            result["first_rows"] = (int(stamps["first_rows"]) * 1000 - started) / 1e6
        if "diff_requested" in stamps and "diff_shown" in stamps:
            result["diff"] = (int(stamps["diff_shown"]) - int(stamps["diff_requested"])) / 1e3
        if "peak_rss_kib" in stamps:
            result["peak_rss_kib"] = int(stamps["peak_rss_kib"])
        return result

    def time_tig(self, repo):
        """Until its first commit row shows; then its peak resident set once it has read the history."""
        subject = git(repo, "log", "-1", "--format=%s").strip()[:40]
        session = f"startup-bench-{os.getpid()}"
        started = time.perf_counter()
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "200", "-y", "50", "-c", str(repo),
                        " ".join([*self.pin, "tig"])], check=True)
        result = {}
        try:
            while time.perf_counter() - started < 120:
                pane = subprocess.run(["tmux", "capture-pane", "-p", "-t", session], stdout=subprocess.PIPE).stdout
                if subject.encode() in pane:
                    result["first_rows"] = (time.perf_counter() - started) * 1000
                    break
                time.sleep(0.005)
            pane_pid = subprocess.run(["tmux", "display-message", "-p", "-t", session, "#{pane_pid}"],
                                      stdout=subprocess.PIPE).stdout.decode().strip()
            if pane_pid.isdigit():
                result["peak_rss_kib"] = peak_rss_once_children_end(int(pane_pid), started + 120)
            return result
        finally:
            subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)


@functools.lru_cache(maxsize=None)
def takes_follow_ups(probe):
    """Whether the probe opens a diff tab and filters: an older one refuses the options (the viewer's
    command line does), and holds no text of them."""
    return b"--filter=" in Path(probe).read_bytes()


def since(marks, phase, started):
    return (marks[phase] - started) / 1e6 if phase in marks else None


def json_line(out):
    line = next((l for l in out.splitlines() if l.startswith("{")), "{}")
    return json.loads(line)


def children(pid):
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            # The parent follows the command's name, which is in parentheses and may hold spaces.
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[1] == str(pid):
            found.append(int(entry.name))
    return found


def peak_rss_kib_of(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def peak_rss_once_children_end(pid, deadline):
    """tig reads the history through a git child: its peak once that child has ended."""
    while children(pid) and time.perf_counter() < deadline:
        time.sleep(0.02)
    return peak_rss_kib_of(pid)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def measure_round(runner, builds, bare, repo, index, filter_text):
    """One round on one repository: every program once, in the opposite order on odd rounds."""
    measured = {"load": os.getloadavg()[0]}
    head = git(repo.directory, "rev-parse", "HEAD~1").strip() if repo.large_file else None

    def viewer(label, probe):
        def go():
            measured[label] = runner.time_viewer(probe, repo.directory, LARGE_FILE if repo.large_file else None,
                                                 filter_text)
        return go

    def commands():
        directory = str(repo.directory)
        measured["git_log"] = runner.time_command(["git", "-C", directory, "log", "-n", "500",
                                                   f"--pretty=format:{LOG_FORMAT}"])
        measured["git_grep"] = runner.time_command(["git", "-C", directory, "log", "-n", "500", "-i",
                                                    f"--grep={filter_text}", f"--pretty=format:{LOG_FORMAT}"])
        oid = next((measured[label].get("details_oid") for label, _ in builds
                    if measured.get(label, {}).get("details_oid")), None)
        if oid:
            measured["git_show_numstat"] = runner.time_command(["git", "-C", directory, "show", "--numstat",
                                                                "--format=", oid])
        if head:
            measured["git_show"] = runner.time_command(["git", "-C", directory, "show", head])

    def bare_window():
        measured["bare"] = runner.time_bare_window(bare)

    def gitk():
        measured["gitk"] = runner.time_gitk(repo.directory, head)

    def tig():
        measured["tig"] = runner.time_tig(repo.directory)

    steps = [bare_window] + [viewer(label, probe) for label, probe in builds]
    if head and shutil.which("gitk") and shutil.which("wish"):
        steps.append(gitk)
    if shutil.which("tig") and shutil.which("tmux"):
        steps.append(tig)
    if index % 2:
        steps.reverse()
    # The git commands need the commit the viewer chose: they come last either way.
    for step in steps + [commands]:
        step()
    return measured


def start_xvfb(pin):
    """An X server on a free display, which it names once it takes connections."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen([*pin, "Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24"],
                              pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as reader:
        display = reader.readline().strip()
    if not display.isdigit():
        server.terminate()
        sys.exit("Xvfb did not start")
    os.environ["DISPLAY"] = f":{display}"
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(SOURCE / "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cache", default=str(Path.home() / ".cache" / "sorvane" / "startup-bench"))
    parser.add_argument("--only", help="one repository name")
    parser.add_argument("--against", help="a second build to compare with in the same rounds")
    parser.add_argument("--cpus", default="4-7", help="the cores every program is pinned to (taskset -c)")
    parser.add_argument("--filter", default="1999:",
                        help="the filter text; the default is in the subjects of a few commits only, so that "
                             "both the viewer and git read the whole history")
    options = parser.parse_args()

    build = Path(options.build) / "bin"
    bare = build / "startup_bare_window"
    builds = [("viewer", build / "startup_timing_probe")]
    if options.against:
        builds.insert(0, ("against", Path(options.against) / "bin" / "startup_timing_probe"))
    for needed in [bare] + [probe for _, probe in builds]:
        if not needed.exists():
            sys.exit(f"{needed} is missing: configure with -DSORVANE_BUILD_BENCHMARKS=ON and build it")
    for tool in ("gitk", "wish", "tig", "tmux", "taskset"):
        if not shutil.which(tool):
            print(f"{tool} is missing: benchmarks/startup/setup_benchmark_tools.sh installs it", file=sys.stderr)
    if not shutil.which("taskset"):
        sys.exit(1)
    runner = Runner(options.cpus)
    xvfb = None if os.environ.get("DISPLAY") else start_xvfb(runner.pin)
    os.environ.pop("QT_QPA_PLATFORM", None)
    started = time.perf_counter()
    goals = []
    try:
        for repo in repositories(Path(options.cache)):
            if options.only and repo.name != options.only:
                continue
            repo.make()
            rounds = [measure_round(runner, builds, bare, repo, index, options.filter)
                      for index in range(options.rounds)]
            report(repo, rounds, builds)
            goals.append((repo, rounds))
    finally:
        if xvfb:
            xvfb.terminate()
    report_goals(goals, [label for label, _ in builds])
    print(f"\n{options.rounds} rounds in {(time.perf_counter() - started) / 60:.1f} minutes, on cores "
          f"{options.cpus}, load average now {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


def number(value, width=10):
    return f"{value:{width}.0f}" if value is not None else f"{'-':>{width}}"


def viewer_median(rounds, label, key, cpu=False):
    return median([(r[label]["cpu"].get(key) if cpu else r[label].get(key)) for r in rounds if label in r])


def other_median(rounds, program, key=None):
    return median([(r.get(program, {}).get(key) if key else r.get(program)) for r in rounds])


def report(repo, rounds, builds):
    loads = [r["load"] for r in rounds]
    print(f"\n{repo.name}: median of {len(rounds)} rounds, ms from process start (and CPU ms by then); "
          f"load average (1 min) {statistics.median(loads):.1f} ({min(loads):.1f}-{max(loads):.1f})")
    labels = [label for label, _ in builds]
    print(f"  {'':<22}" + "".join(f"{('this build' if l == 'viewer' else l):>18}" for l in labels))
    for phase in PHASES + ["details", "revno", "diff", "filter", "idle_cpu_ms", "idle_wakeups", "commit_rows",
                           "filter_rows", "peak_rss_kib_details", "peak_rss_kib_diff", "peak_rss_kib"]:
        line = f"  {phase:<22}"
        for label in labels:
            cell = number(viewer_median(rounds, label, phase))
            if phase in PHASES:
                cell += number(viewer_median(rounds, label, phase, cpu=True), 8)
            line += f"{cell:<18}"
        print(line)
    for program, key in (("bare", "first_frame"), ("bare", "peak_rss_kib"), ("gitk", "first_rows"),
                         ("gitk", "diff"), ("gitk", "peak_rss_kib"), ("tig", "first_rows"), ("tig", "peak_rss_kib"),
                         ("git_log", None), ("git_grep", None), ("git_show_numstat", None), ("git_show", None)):
        print(f"  {program + (' ' + key if key else ''):<22}{number(other_median(rounds, program, key))}")
    for label in labels:
        errors = {k: v for r in rounds for k, v in r.get(label, {}).get("errors", {}).items()}
        if errors:
            print(f"  {label} reported: {errors}")


def goal_rows(repo, rounds, label):
    """Each goal on this repository: (goal, figure, what it is held to, the ratio allowed, unit)."""
    bare = other_median(rounds, "bare", "first_frame")
    git_log = other_median(rounds, "git_log")
    competitors = [v for v in (other_median(rounds, "gitk", "first_rows"), other_median(rounds, "tig", "first_rows"))
                   if v is not None]
    faster = min(competitors) if competitors else None
    # Where the bare window and git's own log take longer than the faster of gitk and tig, they are the floor.
    floor = 1.2 * bare + git_log if bare is not None and git_log is not None else None
    rows_bound = max([v for v in (faster, floor) if v is not None], default=None)
    rows = [
        ("first frame", viewer_median(rounds, label, "first_frame"), bare, 1.2, "ms"),
        ("first rows", viewer_median(rounds, label, "painted"), rows_bound, 1.0, "ms"),
        ("click to files", viewer_median(rounds, label, "details"), other_median(rounds, "git_show_numstat"),
         1.5, "ms"),
        ("diff tab", viewer_median(rounds, label, "diff"), other_median(rounds, "gitk", "diff"), 1.0, "ms"),
        ("filter", viewer_median(rounds, label, "filter"), other_median(rounds, "git_grep"), 1.2, "ms"),
    ]
    if repo.name == "200k":
        peak = viewer_median(rounds, label, "peak_rss_kib_diff")
        rows.append(("peak RSS", peak * 1024 / 1e6 if peak is not None else None, 100.0, 1.0, "MB"))
    return rows


def report_goals(goals, labels):
    print("\nGoals: what each figure is held to and the ratio allowed; for each build the figure (median), its "
          "ratio and whether the goal is met")
    print("  first rows are held to the faster of gitk and tig, or to 1.2 x the bare window's first frame + "
          "`git log -n 500`'s time where that is more; peak RSS (MB = 10^6 bytes) with the list, details and "
          "a diff tab open")
    header = f"  {'repository':<20}{'goal':<16}{'held to':>10}{'allowed':>9}"
    for label in labels:
        header += f"{('this build' if label == 'viewer' else label):>26}"
    print(header)
    for repo, rounds in goals:
        per_label = {label: goal_rows(repo, rounds, label) for label in labels}
        for index, (goal, _, held_to, allowed, unit) in enumerate(per_label[labels[0]]):
            line = f"  {repo.name:<20}{goal:<16}{number(held_to)}{allowed:8.1f}x"
            for label in labels:
                figure = per_label[label][index][1]
                if figure is None or not held_to:
                    line += f"{'-':>26}"
                    continue
                ratio = figure / held_to
                line += f"{figure:>10.0f} {unit:<2}{ratio:6.2f}x {'met' if ratio <= allowed else 'not met':>7}"
            print(line)


if __name__ == "__main__":
    main()
