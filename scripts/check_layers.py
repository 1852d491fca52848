#!/usr/bin/env python3
"""Holds every `#include "..."` of the C++ sources against the layer table
(layers.txt): prints each include a source's row does not allow and exits 1.

    check_layers.py [--root DIR] [--table FILE]
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = ('.cpp', '.h')
SKIPPED_DIRS = {'build', '.git'}


def read_table(path):
    """The rows: path -> set of allowed paths ('*' allows all)."""
    rows = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            words = line.split('#', 1)[0].split()
            if not words:
                continue
            if words[0] in rows:
                raise ValueError(f'{path}:{number}: {words[0]} has a row already')
            rows[words[0]] = set(words[1:])
    return rows


def row_of(rows, name):
    """The row of the longest path that starts the name, or None."""
    best = None
    for path in rows:
        if name.startswith(path) and (best is None or len(path) > len(best)):
            best = path
    return best


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith('.'))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')


def check(root, rows):
    """The forbidden includes, as messages."""
    problems = []
    for name in sources(root):
        row = row_of(rows, name)
        if row is None:
            problems.append(f'{name}: no row of the layer table covers it')
            continue
        allowed = rows[row]
        with open(os.path.join(root, name), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m is None or '*' in allowed:
                    continue
                target = m.group(1)
                if '/' not in target:
                    target = os.path.dirname(name) + '/' + target
                if not any(target.startswith(path) for path in allowed | {row}):
                    problems.append(f'{name}:{number}: includes "{m.group(1)}", '
                                    f'which {row} may not')
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(here))
    parser.add_argument('--table')
    args = parser.parse_args(argv)
    table = args.table or os.path.join(args.root, 'layers.txt')
    try:
        rows = read_table(table)
    except (OSError, ValueError) as e:
        print(f'layers: {e}', file=sys.stderr)
        return 2
    problems = check(args.root, rows)
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
