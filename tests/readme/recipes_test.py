"""Runs the README's recipes against the built service and compares each reply with the
comment under its command: recipes_test.py WALLETD README.

A recipe is the shell block after a "<!-- recipe -->" line. The blocks run in order, in one
shell and one empty directory, against a service on a free loopback port (the one text
change: "localhost:30505" becomes that address). Each "# {...}" comment line stands for the
reply printed by the command above it, "..." matching any text.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

MARKER = "<!-- recipe -->"


def recipes(readme):
    lines = open(readme, encoding="utf-8").read().splitlines()
    blocks = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == MARKER:
            if i + 1 >= len(lines) or lines[i + 1] != "```sh":
                sys.exit(f"line {i + 2}: a recipe marker must stand right above a ```sh block")
            end = lines.index("```", i + 2)
            blocks.append(lines[i + 2:end])
            i = end
        i += 1
    return blocks


def script_and_expected(blocks, address):
    """The script (an echo after each command with an expected reply, since replies end
    without a line feed) and the expected replies as patterns. Lines inside a here-document
    are kept as they are."""
    script, expected = ["set -euo pipefail"], []
    for block in blocks:
        heredoc_end = None
        for line in block:
            if heredoc_end is not None:
                script.append(line)
                if line == heredoc_end:
                    heredoc_end = None
                continue
            here = re.search(r"<<'(\w+)'", line)
            if here:
                heredoc_end = here.group(1)
            if line.startswith("# {"):
                expected.append(line[2:])
                script.append("echo")
                continue
            script.append(line.replace("localhost:30505", address))
    return "\n".join(script) + "\n", expected


def pattern(text):
    return re.compile("".join(".*" if part == "..." else re.escape(part)
                              for part in re.split(r"(\.\.\.)", text)) + r"\Z")


def start(walletd, directory):
    out = open(os.path.join(directory, "walletd.out"), "w+")
    process = subprocess.Popen([walletd, "--listen", "127.0.0.1:0", "--log-format", "json"],
                               stdout=out, stderr=subprocess.STDOUT, cwd=directory)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        out.seek(0)
        found = re.search(r'"event":"listening","listen":"(127\.0\.0\.1:\d+)"', out.read())
        if found:
            return process, found.group(1)
        if process.poll() is not None:
            break
        time.sleep(0.05)
    process.kill()
    out.seek(0)
    sys.exit("walletd did not report listening: " + out.read())


def main():
    walletd, readme = os.path.abspath(sys.argv[1]), sys.argv[2]
    blocks = recipes(readme)
    if not blocks:
        sys.exit("no recipes found in " + readme)
    with tempfile.TemporaryDirectory() as directory:
        process, address = start(walletd, directory)
        try:
            script, expected = script_and_expected(blocks, address)
            run = subprocess.run(["bash", "-c", script], cwd=directory, capture_output=True,
                                 text=True, timeout=60)
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=10)
        if run.returncode != 0:
            sys.exit(f"the recipes failed (status {run.returncode}):\n{run.stderr}")
        replies = run.stdout.splitlines()
        if len(replies) != len(expected):
            sys.exit(f"{len(replies)} replies for {len(expected)} expected:\n{run.stdout}")
        failures = [f"reply  {got}\nwanted {want}" for got, want in zip(replies, expected)
                    if not pattern(want).match(got)]
        if failures:
            sys.exit("\n".join(failures))
        print(f"{len(blocks)} recipes, {len(expected)} replies as the README shows them")


if __name__ == "__main__":
    main()
