#!/usr/bin/env python3
"""Checks that the API description's operations equal the service's route table.

    check_routes.py docs/openapi.yaml ROUTE_TABLE

ROUTE_TABLE holds one "METHOD PATH" per line (blank lines and lines starting with "#" are
skipped); "-" reads it from standard input. It fails (exit status 1) when:
  - a routed path and method has no operation in the document;
  - an operation is neither routed nor marked `x-planned: true`;
  - a routed operation is still marked `x-planned: true`;
  - an operation does not carry exactly one of the tags "original" and "addition", or the
    operations tagged "original" are not the fourteen original routes.
"""

import sys

import openapi_doc


def read_table(lines):
    routes = set()
    problems = []
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fields = line.split()
        if len(fields) != 2 or not fields[1].startswith("/"):
            problems.append(f"route table line {number}: expected 'METHOD PATH', got {line!r}")
            continue
        routes.add((fields[0].upper(), fields[1]))
    return routes, problems


def compare(doc, routes):
    """(problems, notes) of the document against the routed (METHOD, PATH) pairs."""
    problems, notes = [], []
    described = openapi_doc.operations(doc)
    for method, path in sorted(routes - described.keys()):
        problems.append(f"{method} {path} is routed but not described")
    for (method, path), operation in sorted(described.items()):
        routed = (method, path) in routes
        planned = openapi_doc.is_planned(operation)
        if routed and planned:
            problems.append(f"{method} {path} is routed but still marked x-planned; remove the mark")
        elif not routed and not planned:
            problems.append(f"{method} {path} is described but not routed")
        elif not routed:
            notes.append(f"{method} {path} is planned and not routed yet")
        marks = [t for t in operation.get("tags", []) if t in ("original", "addition")]
        if len(marks) != 1:
            problems.append(f"{method} {path} must carry exactly one of the tags original, addition")
        elif (marks[0] == "original") != ((method, path) in openapi_doc.ORIGINAL_ROUTES):
            problems.append(f"{method} {path} is tagged {marks[0]!r}, which is wrong for it")
    for method, path in sorted(openapi_doc.ORIGINAL_ROUTES - described.keys()):
        problems.append(f"original route {method} {path} is not described")
    return problems, notes


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    doc = openapi_doc.load(argv[1])
    if argv[2] == "-":
        lines = sys.stdin.read().splitlines()
    else:
        with open(argv[2], encoding="utf-8") as f:
            lines = f.read().splitlines()
    routes, problems = read_table(lines)
    more, notes = compare(doc, routes)
    problems += more
    for note in notes:
        print(f"note: {note}")
    return openapi_doc.report(problems, f"ok: {len(routes)} routed operations described")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
