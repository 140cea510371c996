#!/usr/bin/env python3
"""Runs every example block of the README and compares what it prints.

A block is a fenced block whose lines start with "$ " (a command; a line
ending in a backslash goes on) followed by the lines it prints: standard
output and standard error together, as a terminal shows them. Each block
runs in a fresh folder of its own, with the built programs first on PATH
and standard input empty. A command whose output does not end in a line
break fails too: the prompt would stick to it.

    readme_examples.py README.md BIN_DIR...
"""
import difflib
import os
import subprocess
import sys
import tempfile


def blocks_of(text):
    block, inside = [], False
    for line in text.split("\n"):
        if line.startswith("```"):
            if inside and any(l.startswith("$ ") for l in block):
                yield block
            block, inside = [], not inside
        elif inside:
            block.append(line)


def steps_of(block):
    """(command, expected output) pairs."""
    steps, i = [], 0
    while i < len(block):
        line = block[i]
        if not line.startswith("$ "):
            raise ValueError("a line before any command: " + line)
        command = line[2:]
        while command.endswith("\\") and i + 1 < len(block):
            i += 1
            command = command[:-1] + " " + block[i].strip()
        i += 1
        output = []
        while i < len(block) and not block[i].startswith("$ "):
            output.append(block[i])
            i += 1
        steps.append((command, "".join(l + "\n" for l in output)))
    return steps


def main():
    readme, bins = sys.argv[1], [os.path.abspath(b) for b in sys.argv[2:]]
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join(bins + [env.get("PATH", "")])
    env.pop("QUENLIX_THREADS", None)
    failures, count = 0, 0
    for number, block in enumerate(blocks_of(text), 1):
        with tempfile.TemporaryDirectory(prefix="quenlix-readme-") as folder:
            for command, expected in steps_of(block):
                count += 1
                run = subprocess.run(["bash", "-c", command], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
                got = run.stdout.decode("utf-8", "replace")
                problem = None
                if got and not got.endswith("\n"):
                    problem = "its output ends without a line break"
                elif got != expected:
                    problem = "it prints other lines:\n" + "".join(
                        difflib.unified_diff(expected.splitlines(True), got.splitlines(True), "README", "run"))
                if problem:
                    failures += 1
                    print("block %d: $ %s\n  %s" % (number, command, problem))
    print("%d README commands run, %d differ" % (count, failures))
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
