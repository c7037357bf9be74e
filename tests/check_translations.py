#!/usr/bin/env python3
"""Fails when a catalogue is not complete for the sources as they are now.

Usage: check_translations.py LUPDATE CATALOGUE.ts SOURCE...

lupdate reads the sources into a copy of the catalogue, as `update_translations` would; then every
entry must be translated, keep its placeholders, and none may be left from texts the sources no
longer have. The catalogue itself is not changed.
"""

import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

# What a translation must carry over from its source.
NUMBERED = re.compile(r"%(?:L?[1-9][0-9]?|n)")  # QString::arg and plural counts, in any order
ACCELERATOR = re.compile(r"&(?=[^&\s])")  # "&&" is a literal ampersand


def entries(path):
    """(context, source, comment) -> (message element) for every entry lupdate keeps."""
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            key = (name, message.findtext("source"), message.findtext("comment") or "")
            found[key] = message
    return found


def problems(source, translation):
    said = []
    if sorted(NUMBERED.findall(source)) != sorted(NUMBERED.findall(translation)):
        said.append(f"numbered arguments {NUMBERED.findall(source)} became {NUMBERED.findall(translation)}")
    if len(ACCELERATOR.findall(source)) != len(ACCELERATOR.findall(translation)):
        said.append("the &-accelerator is missing or doubled")
    if source.endswith("…") != translation.endswith("…"):
        said.append('the trailing "…" is missing or added')
    return said


def main():
    lupdate, catalogue, *sources = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        current = Path(work) / Path(catalogue).name
        shutil.copyfile(catalogue, current)
        run = subprocess.run(
            [lupdate, "-silent", "-locations", "none", "-no-obsolete", *sources, "-ts", str(current)],
            capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout + run.stderr, file=sys.stderr)
            return 2
        committed = entries(catalogue)
        now = entries(current)

    faults = []
    for key in committed.keys() - now.keys():
        faults.append((key, "no longer in the sources"))
    for key, message in now.items():
        translation = message.find("translation")
        kind = translation.get("type")
        if key not in committed:
            faults.append((key, "missing from the catalogue"))
            continue
        if kind in ("unfinished", "vanished", "obsolete"):
            faults.append((key, "not translated" if kind == "unfinished" else kind))
            continue
        forms = [f.text or "" for f in translation.iter("numerusform")] if message.get("numerus") else [
            translation.text or ""]
        if not all(forms):
            faults.append((key, "a translation is empty"))
        for form in forms:
            faults.extend((key, problem) for problem in problems(key[1], form))

    if not faults:
        return 0
    print(f"{catalogue}: {len(faults)} entries to fix "
          "(cmake --build build --target update_translations, then translate them):", file=sys.stderr)
    for (context, source, comment), fault in sorted(faults):
        where = f"{context} ({comment})" if comment else context
        print(f"  {where}: {source!r}: {fault}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
