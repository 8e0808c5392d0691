#!/usr/bin/env python3
"""Fails, naming each fault, when the layers' includes do not go one way:
- a file includes a layer above its own, or one its layer must know nothing of;
- a report format (runner/report/) includes more of the runner than a run's result;
- two units of a layer include each other, directly or through a cycle. A unit is a
  header with its sources (NAME.h, NAME.cpp, NAME-posix.cpp, NAME-win32.cpp): unit A
  includes unit B when any of A's files includes B's header, so a .cpp including a header
  whose own .cpp includes the first's header is a cycle too.
Usage: check-includes.py [ROOT]   (default: this checkout)"""
import os
import re
import sys

# Each layer and the layers it may include besides itself, from the bottom (ARCHITECTURE.md),
# as the CMake files link them. process and runner stand side by side: neither knows the other,
# and process links base alone. vrel shares no code. Above the layers the code that uses them:
# the suite (tests/), the project's own tests (unittest/, whose support/ the benchmarks and the
# fuzz targets share) and the benchmarks and fuzz targets; no layer includes any of them.
# A sub-folder is part of its folder's layer (runner/report/ is the runner), except the
# folders named here on their own.
LAYERS = {
    "base": set(),
    "leftovers": {"base"},
    "process": {"base"},
    "runner": {"base", "leftovers"},
    "fixtures": {"base", "leftovers", "process", "runner"},
    "tests": {"base", "leftovers", "process", "runner", "fixtures"},
    "vrel": set(),
    "unittest/support": {"base", "leftovers", "process", "runner", "fixtures"},
    "unittest": {"base", "leftovers", "process", "runner", "fixtures", "tests", "vrel",
                 "unittest/support"},
    "bench": {"base", "leftovers", "process", "runner", "fixtures", "unittest/support"},
    "fuzz": {"base", "fixtures", "unittest/support"},
}
# The report formats render a run's result: of the runner's own headers they include only what
# makes up that result, never the code that drives a run. The runner's core may include them.
REPORT_FOLDER = "runner/report/"
REPORT_MAY_INCLUDE = {"runner/datum.h", "runner/entry.h", "runner/entry_result.h",
                      "runner/interrupt_reason.h", "runner/output_format.h", "runner/run_fact.h",
                      "runner/run_notes.h", "runner/selection.h", "runner/touch_file.h"}
# The layers whose units must not include each other.
ACYCLIC_LAYERS = set(LAYERS)
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
PLATFORM_SUFFIX = re.compile(r"-(posix|win32)$")


def unit_of(path):
    """runner/interrupt_watcher-posix.cpp -> runner/interrupt_watcher"""
    return PLATFORM_SUFFIX.sub("", os.path.splitext(path)[0])


def layer_of(path):
    """The longest layer the path lies in: unittest/support/x.h -> unittest/support."""
    parts = path.split("/")
    for length in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:length])
        if folder in LAYERS:
            return folder
    return parts[0]


def read_includes(root):
    """(file, included path, line number) for every include of a layer's header."""
    found = []
    for layer in (layer for layer in LAYERS if "/" not in layer):
        for folder, _, names in os.walk(os.path.join(root, layer)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(folder, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match and layer_of(match.group(1)) in LAYERS:
                            found.append((path, match.group(1), number))
    return found


def layer_faults(includes):
    faults = []
    for path, included, number in includes:
        own, other = layer_of(path), layer_of(included)
        if other != own and other not in LAYERS[own]:
            faults.append(f"{path}:{number}: includes {included}, but {own}/ may include only "
                          f"{', '.join(sorted(LAYERS[own] | {own}))}")
    return faults


def report_faults(includes):
    return [f"{path}:{number}: includes {included}, but {REPORT_FOLDER} may include of the "
            f"runner only {REPORT_FOLDER} and {', '.join(sorted(REPORT_MAY_INCLUDE))}"
            for path, included, number in includes
            if path.startswith(REPORT_FOLDER) and layer_of(included) == "runner" and
            not included.startswith(REPORT_FOLDER) and included not in REPORT_MAY_INCLUDE]


def unit_graph(includes):
    """unit -> {unit it includes: the first include that makes the edge}"""
    graph = {}
    for path, included, number in includes:
        source, target = unit_of(path), unit_of(included)
        if (source != target and layer_of(path) == layer_of(included) and
                layer_of(path) in ACYCLIC_LAYERS):
            graph.setdefault(source, {}).setdefault(target, f"{path}:{number} includes {included}")
        graph.setdefault(target, {})
    return graph


def strongly_connected(graph):
    """Tarjan's components of more than one unit, iteratively (no recursion limit)."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, targets = work[-1]
            target = next(targets, None)
            if target is not None:
                if target not in index:
                    index[target] = low[target] = len(index)
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(graph[target]))))
                elif target in on_stack:
                    low[node] = min(low[node], index[target])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.add(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(component)
    return components


def one_cycle(graph, component):
    """A shortest cycle through the component's first unit, as a list of units."""
    start = min(component)
    came_from, frontier = {start: None}, [start]
    while frontier:
        following = []
        for node in frontier:
            for target in sorted(graph[node]):
                if target == start:
                    cycle = [node]
                    while came_from[cycle[-1]] is not None:
                        cycle.append(came_from[cycle[-1]])
                    return list(reversed(cycle)) + [start]
                if target in component and target not in came_from:
                    came_from[target] = node
                    following.append(target)
        frontier = following
    raise AssertionError("a component without a cycle")


def cycle_faults(graph):
    faults = []
    for component in sorted(strongly_connected(graph), key=min):
        cycle = one_cycle(graph, component)
        because = "; ".join(graph[a][b] for a, b in zip(cycle, cycle[1:]))
        fault = f"include cycle {' -> '.join(cycle)} ({because})"
        if len(component) > len(cycle) - 1:
            fault += f"; all of {', '.join(sorted(component))} include each other"
        faults.append(fault)
    return faults


def main(root):
    includes = read_includes(root)
    faults = (layer_faults(includes) + report_faults(includes) +
              cycle_faults(unit_graph(includes)))
    for fault in faults:
        print(f"check-includes.py: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else
                  os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")))
