#!/usr/bin/env python3
"""Prints a key for each source that the static checks would check, one
"KEY<TAB>SOURCE" line each, so that a source whose key is unchanged since a
clean pass need not be checked again.

Usage: tidy_keys.py COMPILE_COMMANDS ROOT SALT_FILE SOURCE...

A key hashes what clang-tidy's verdict on the source depends on: SALT_FILE
(the clang-tidy version, the .clang-tidy files, the header filter), each
compile command of the source, and the content of the source and of every
header it includes, as clang++-14 finds them with the same command. The
source root is hashed as a placeholder, so another clone of the tree has
the same keys. A source whose headers cannot be listed gets no line and is
always checked.
"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

CLANG = os.environ.get("KESTRIUM_TIDY_CLANG", "clang++-14")


def dependencies(entry):
    """The files the command of entry reads, from the compiler's -M."""
    args = (shlex.split(entry["command"]) if "command" in entry
            else list(entry["arguments"]))
    cmd = [CLANG]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        cmd.append(arg)
    cmd += ["-M", "-MF", "-", "-w"]
    result = subprocess.run(cmd, cwd=entry["directory"], capture_output=True,
                            text=True, check=False)
    if result.returncode != 0:
        return None
    text = result.stdout.replace("\\\n", " ")
    _, _, deps = text.partition(": ")
    return [os.path.normpath(os.path.join(entry["directory"], d))
            for d in deps.split()]


def main():
    db_path, root, salt_path = sys.argv[1:4]
    sources = sys.argv[4:]
    root = os.path.realpath(root)
    entries = {}
    for entry in json.load(open(db_path)):
        path = os.path.realpath(os.path.join(entry["directory"],
                                             entry["file"]))
        entries.setdefault(os.path.relpath(path, root), []).append(entry)
    salt = open(salt_path, "rb").read()

    def rooted(text):
        return text.replace(root, "@ROOT@").encode()

    content_hashes = {}

    def content(path):
        if path not in content_hashes:
            with open(path, "rb") as f:
                content_hashes[path] = hashlib.sha256(f.read()).hexdigest()
        return content_hashes[path]

    def key(source):
        h = hashlib.sha256(salt)
        files = set()
        for entry in entries.get(source, []):
            h.update(rooted(entry.get("command", " ".join(
                entry.get("arguments", [])))))
            h.update(rooted(entry["directory"]))
            deps = dependencies(entry)
            if deps is None:
                return None
            files.update(deps)
        if not files:
            return None
        for path in sorted(files):
            h.update(rooted(path) + b"\0" + content(path).encode() + b"\n")
        return h.hexdigest()

    workers = len(os.sched_getaffinity(0))
    names = [os.path.relpath(os.path.realpath(s), root) for s in sources]
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for source, k in zip(sources, pool.map(key, names)):
            if k is not None:
                print(f"{k}\t{source}")


if __name__ == "__main__":
    main()
