#!/usr/bin/env python3
"""Fails when two classes or interfaces of the tree share an identifier.

Usage: check_unique_ids.py SOURCE_DIR

Reads every class and interface identifier written in the sources (`CLSID NAME = {...}`,
`IID NAME = {...}`, and GUIDs named CLSID_..., IID_... or DIID_...). Two names with one value
are one object under two names only when a row of ALIASES says so; any other pair is a fault:
the registry (and a built-in class table) keeps one entry per identifier, so creating one class
would make the other. A name written with two values is a fault too."""
import collections
import os
import re
import sys

# Each row: the names of one class or interface, declared apart by the modules that use it.
ALIASES = [
    {"CLSID_MP4SplitterFilter", "CLSID_ZanduMp4Demultiplexer"},
    {"CLSID_H264VideoDecoder", "CLSID_ZanduAvcVideoDecoder"},
    {"CLSID_L2DecFilter", "CLSID_ZanduLayer2AudioDecoder"},
    {"CLSID_AACAudioDecoder", "CLSID_ZanduAacAudioDecoder"},
    {"CLSID_R35Stream", "kStreamClass"},
    {"CLSID_FileWriter", "CLSID_FileWriterFilter"},
    {"IID_IPersistStream", "persistStream"},
    # The render factory asks the outside objects for their own interfaces.
    {"IID_IZDPreviewPlayer", "IID_IZDWndRender"},
    {"IID_IZDAnalysisRender", "IID_IZDAnalysisRenderer"},
    {"IID_IZDFileRender", "IID_IZDWriter"},
]

HEX = r"(0x[0-9A-Fa-f]+)"
DECL = re.compile(r"\b(CLSID|IID|GUID)\s+(\w+)\s*=\s*\{\s*" + HEX + r"\s*,\s*" + HEX + r"\s*,\s*" + HEX +
                  r"\s*,\s*\{([^}]*)\}\s*\}")


def declarations(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith("build") and not d.startswith("."))
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".c", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in DECL.finditer(text):
                kind, ident = m.group(1), m.group(2)
                if kind == "GUID" and not re.match(r"(CLSID|D?IID)_", ident):
                    continue  # media types, formats, settings: not classes or interfaces
                tail = [int(x, 16) for x in m.group(6).replace(" ", "").replace("\n", "").split(",") if x]
                value = tuple(int(m.group(i), 16) for i in (3, 4, 5)) + tuple(tail)
                yield ident, value, os.path.relpath(path, root)


def text(value):
    d1, d2, d3, *d4 = value
    tail = "".join(f"{b:02X}" for b in d4)
    return f"{{{d1:08X}-{d2:04X}-{d3:04X}-{tail[:4]}-{tail[4:]}}}"


def main(root):
    by_value = collections.defaultdict(dict)
    by_name = collections.defaultdict(set)
    count = 0
    for ident, value, path in declarations(root):
        by_value[value].setdefault(ident, path)
        by_name[ident].add(value)
        count += 1
    faults = []
    for value, names in sorted(by_value.items()):
        if len(names) > 1 and not any(set(names) <= row for row in ALIASES):
            faults.append(f"{text(value)} is shared by " + ", ".join(f"{n} ({p})" for n, p in sorted(names.items())))
    for ident, values in sorted(by_name.items()):
        if len(values) > 1:
            faults.append(f"{ident} has {len(values)} values: " + ", ".join(text(v) for v in sorted(values)))
    if count < 100:
        faults.append(f"only {count} identifiers found under {root}")
    for fault in faults:
        print(fault)
    print(f"{count} identifiers, {len(by_value)} values, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
