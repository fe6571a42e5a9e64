"""Runs the code blocks of README.md as a reader would, on a copy of examples/.

Each section of the README (from one heading to the next) runs as one bash
script with -e and pipefail, from the top of a scratch copy of the repository:
examples/ copied without the outputs of earlier runs, build/release standing
for the build tree that holds the programs, scripts/ for the source's. The
programs are on PATH, as the README's Install section asks. Blocks fenced as
sh, bash or shell run as they stand; python blocks run in that shell, where the
section's commands left it, under a python3 that has the modules they import
(a block whose modules no interpreter has is reported and not run, and fails
the test under CI=true, whose machine installs them). A block
whose fence follows the line "<!-- illustrative: WHY -->" is not run. The
README may hold no indented code block, which this test could not see, and
every relative link of the README and of the Markdown pages of doc/ and bench/
must name a file of the tree.

Needs TJMAP_BIN_DIR (the build tree's top, holding the programs) and
TJMAP_SOURCE_DIR in the environment; ctest sets both. Exits 77 (skipped) when
tjmap-figure was not built (no cairo) or Ghostscript is missing."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

BIN_DIR = os.environ.get("TJMAP_BIN_DIR", "")
SOURCE = os.environ.get("TJMAP_SOURCE_DIR", "")
README = os.path.join(SOURCE, "README.md")
SHELL_LANGUAGES = {"sh", "bash", "shell"}
MARKER = re.compile(r"^<!-- illustrative: (\S.*) -->$")
SKIP = 77


class Block:
    def __init__(self, line, language, text, section, illustrative):
        self.line = line  # the line of its opening fence, from 1
        self.language = language
        self.text = text
        self.section = section
        self.illustrative = illustrative


def parse(path):
    """The fenced blocks of the Markdown file at `path`, and its problems."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, problems = [], []
    section = "(top)"
    previous = ""  # the last line that was not blank, outside a block
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            language = line[3:].strip()
            start = i
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            if i == len(lines):
                problems.append("README.md:%d: a code block without its closing fence" % (start + 1))
                break
            marker = MARKER.match(previous)
            blocks.append(Block(start + 1, language, "\n".join(body) + "\n", section,
                                marker.group(1) if marker else None))
            previous = ""
        elif re.match(r"^#{1,6} ", line):
            section = line
            previous = line
        elif line.strip():
            if line.startswith("    ") and i > 0 and not lines[i - 1].strip() and \
                    not previous.startswith(("- ", "* ", "1. ")):
                problems.append("README.md:%d: an indented code block; fence it as ```sh so that "
                                "this test runs it" % (i + 1))
            if previous.startswith("<!-- illustrative") and not MARKER.match(previous):
                problems.append("README.md: a malformed marker before line %d" % (i + 1))
            if MARKER.match(previous):
                problems.append("README.md:%d: an illustrative marker not followed by a code block"
                                % (i + 1))
            previous = line
        i += 1
    return blocks, problems


LINK = re.compile(r"\]\(([^)\s]+)\)")


def broken_links(relative):
    """The relative links of the Markdown file SOURCE/relative that name no file."""
    path = os.path.join(SOURCE, relative)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    problems = []
    for target in LINK.findall(text):
        if re.match(r"^[a-z]+:", target) or target.startswith("#"):
            continue
        name = target.split("#")[0]
        if not os.path.exists(os.path.normpath(os.path.join(os.path.dirname(path), name))):
            problems.append("%s: the link %s names no file" % (relative, target))
    return problems


def markdown_pages():
    pages = ["README.md"]
    for folder in ("doc", "bench"):
        pages += sorted(os.path.join(folder, name)
                        for name in os.listdir(os.path.join(SOURCE, folder)) if name.endswith(".md"))
    return pages


def imports_of(text):
    return sorted({m.group(1) for m in re.finditer(r"^\s*(?:import|from)\s+(\w+)", text, re.M)})


def python_with(modules):
    """A python3 that imports every module of `modules`, or None."""
    candidates = [shutil.which("python3"), "/usr/bin/python3", sys.executable]
    for python in candidates:
        if not python or not os.access(python, os.X_OK):
            continue
        probe = subprocess.run([python, "-c", "".join("import %s\n" % m for m in modules)],
                               capture_output=True, check=False)
        if probe.returncode == 0:
            return python
    return None


def scratch_repository(top):
    """The copy of the repository's top that the blocks run in."""
    outputs = shutil.ignore_patterns("map_*.ps", "map_*.png", "map_*.pdf", "fig_*", "key.pdf")

    def ignore(folder, names):
        ignored = set(outputs(folder, names))
        if os.path.basename(folder) == "raw":
            ignored.add("junctions")
        return ignored

    shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(top, "examples"),
                    ignore=ignore, symlinks=True)
    os.makedirs(os.path.join(top, "build"))
    os.symlink(os.path.realpath(BIN_DIR), os.path.join(top, "build", "release"))
    for name in ("scripts", "doc"):
        os.symlink(os.path.join(SOURCE, name), os.path.join(top, name))
    os.makedirs(os.path.join(top, "home"))


def section_script(top, blocks, notes):
    parts = ["set -euo pipefail",
             "trap 'echo \"README.md: the block at line $README_LINE failed\" >&2' ERR",
             "cd %s" % shlex_quote(top)]
    runnable = 0
    for block in blocks:
        if block.language in SHELL_LANGUAGES:
            parts.append("README_LINE=%d" % block.line)
            parts.append(block.text)
            runnable += 1
        elif block.language == "python":
            modules = imports_of(block.text)
            python = python_with(modules)
            if python is None:
                notes.append("README.md:%d: no python3 here imports %s: the block was not run"
                             % (block.line, ", ".join(modules)))
                continue
            parts.append("README_LINE=%d" % block.line)
            parts.append("%s - <<'README_PYTHON_BLOCK'\n%sREADME_PYTHON_BLOCK" %
                         (shlex_quote(python), block.text))
            runnable += 1
    return "\n".join(parts) + "\n", runnable


def shlex_quote(text):
    return "'" + text.replace("'", "'\"'\"'") + "'"


def main():
    for program in ("tjmap", "tjmap-check", "tjmap-junctions"):
        if not os.access(os.path.join(BIN_DIR, program), os.X_OK):
            print("TJMAP_BIN_DIR (%s) does not hold %s" % (BIN_DIR, program))
            return 1
    if not os.access(os.path.join(BIN_DIR, "tjmap-figure"), os.X_OK):
        print("tjmap-figure was not built (no cairo): the README's blocks need it")
        return SKIP
    if not shutil.which("gs") or not shutil.which("ps2pdf"):
        print("Ghostscript is not installed: the README's blocks need it")
        return SKIP

    blocks, problems = parse(README)
    for page in markdown_pages():
        problems += broken_links(page)
    for problem in problems:
        print(problem)
    if problems:
        return 1

    sections = []
    for block in blocks:
        if block.illustrative is not None:
            continue
        if not sections or sections[-1][0] != block.section:
            sections.append((block.section, []))
        sections[-1][1].append(block)

    notes, failures, ran = [], 0, 0
    top = os.path.realpath(tempfile.mkdtemp(prefix="tjmap-readme-"))
    try:
        scratch_repository(top)
        env = dict(os.environ)
        env["PATH"] = os.pathsep.join([os.path.join(top, "build", "release"),
                                       os.path.join(top, "scripts"), env.get("PATH", "")])
        env["HOME"] = os.path.join(top, "home")
        for title, section_blocks in sections:
            script, runnable = section_script(top, section_blocks, notes)
            if runnable == 0:
                continue
            ran += runnable
            result = subprocess.run(["bash", "-c", script], env=env, capture_output=True,
                                    text=True, timeout=300, check=False)
            if result.returncode != 0:
                failures += 1
                print("FAILED: %s (status %d)\n--- output:\n%s--- errors:\n%s" %
                      (title, result.returncode, result.stdout, result.stderr))
            else:
                print("ran %s: %d block(s)" % (title, runnable))
    finally:
        shutil.rmtree(top, ignore_errors=True)

    for note in notes:
        print(note)
    if notes and os.environ.get("CI") == "true":
        print("under CI every block must run (scripts/install-deps --ci installs pandas)")
        failures += 1
    illustrative = [b for b in blocks if b.illustrative is not None]
    print("%d blocks ran, %d illustrative (not run): %s" %
          (ran, len(illustrative),
           "; ".join("line %d, %s" % (b.line, b.illustrative) for b in illustrative)))
    if ran == 0:
        print("README.md: no block ran")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
