#!/usr/bin/env python3
"""Checks that every source under src/ includes only the folders its layer may include.

A lower layer never includes a higher one. Of the folders that share a layer, pop3 and smtp
include dialup and filter includes stats, never the other way round; deleted includes
neither filter nor stats.
Usage: include_rules.py SRC_DIR
"""
import pathlib
import re
import sys

# Folder -> the project folders (or single headers) its files may include, besides its own.
ALLOWED = {
    "app": {"*"},
    "ui": {"hub", "pop3", "smtp", "dialup", "filter", "stats", "deleted", "core", "platform"},
    "hub": {"pop3", "smtp", "dialup", "filter", "stats", "deleted", "core", "platform"},
    "pop3": {"hub/nettoria.h", "dialup", "filter", "stats", "deleted", "core", "platform"},
    "smtp": {"hub/nettoria.h", "dialup", "filter", "stats", "deleted", "core", "platform"},
    "dialup": {"hub/nettoria.h", "filter", "stats", "deleted", "core", "platform"},
    "filter": {"stats", "core", "platform"},
    "stats": {"core", "platform"},
    "deleted": {"core", "platform"},
    "core": {"platform"},
    "platform": {"core/text.h", "core/mime.h"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def allowed(folder, header):
    rules = ALLOWED[folder]
    top = header.split("/", 1)[0]
    return "*" in rules or top == folder or top in rules or header in rules


def main():
    src = pathlib.Path(sys.argv[1])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in ALLOWED:
            faults.append(f"{path}: folder {folder} has no include rule")
            continue
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not allowed(folder, header):
                faults.append(f"{path}: {folder} may not include {header}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
