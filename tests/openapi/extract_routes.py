#!/usr/bin/env python3
"""Prints the route table registered in the C++ sources, one "METHOD PATH" per line.

    extract_routes.py [SOURCE_DIR]     (default: src/ beside this folder's repository root)

Until the service prints its own table, this reads the registrations, calls of the form
`.Handle("POST", "/path", ...)`, from every .cpp file under SOURCE_DIR.
"""

import pathlib
import re
import sys

REGISTRATION = re.compile(r'\.Handle\(\s*"([A-Z]+)"\s*,\s*"(/[^"]*)"')


def routes_in(source_dir):
    found = []
    for path in sorted(pathlib.Path(source_dir).rglob("*.cpp")):
        for method, route in REGISTRATION.findall(path.read_text(encoding="utf-8", errors="replace")):
            found.append(f"{method} {route}")
    return found


def main(argv):
    default = pathlib.Path(__file__).resolve().parents[2] / "src"
    source_dir = pathlib.Path(argv[1]) if len(argv) > 1 else default
    routes = routes_in(source_dir)
    if not routes:
        print(f"no route registrations found under {source_dir}", file=sys.stderr)
        return 1
    print("\n".join(routes))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
