#!/usr/bin/env python3
"""Fails when static libraries call each other in a circle.

Usage: check_stage_cycles.py LIB.a ...

A library depends on another when one of its objects refers to a symbol that the other
defines. The libraries must form a graph without circles; each circle found is printed with
the symbols that close it."""
import collections
import os
import subprocess
import sys


def symbols(archive):
    out = subprocess.run(["nm", "-P", "-g", archive], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or parts[0].endswith(":") or parts[0].endswith("]"):
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind in "TDBRVWiu":
            defined.add(name)
    return defined, undefined


def main(archives):
    names = [os.path.basename(a) for a in archives]
    owner = {}
    needs = {}
    for name, archive in zip(names, archives):
        defined, undefined = symbols(archive)
        for s in defined:
            owner.setdefault(s, name)
        needs[name] = undefined - defined
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    for name in names:
        for s in sorted(needs[name]):
            other = owner.get(s)
            if other is not None and other != name:
                edges[name][other].append(s)
    # Depth-first search for back edges.
    state, stack, circles = {}, [], []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in sorted(edges[n]):
            if state.get(m) == 1:
                circles.append(stack[stack.index(m):] + [m])
            elif m not in state:
                visit(m)
        stack.pop()
        state[n] = 2

    for n in names:
        if n not in state:
            visit(n)
    for n in names:
        print(f"{n} -> {', '.join(sorted(edges[n])) or '(none)'}")
    if not circles:
        print("no circle between the libraries")
        return 0
    for c in circles:
        print("circle: " + " -> ".join(c))
        for a, b in zip(c, c[1:]):
            demangled = subprocess.run(["c++filt"], input="\n".join(edges[a][b][:5]), capture_output=True,
                                       text=True).stdout.split("\n")
            print(f"  {a} needs from {b}: " + "; ".join(x for x in demangled if x))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
