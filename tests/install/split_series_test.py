"""End-to-end tests of scripts/split-series: the pages of the ranges it writes
equal the pages of one whole run, byte for byte, and what it refuses.

Needs TJMAP_BINARY (the tjmap binary), TJMAP_CHECK (tjmap-check, which the
script asks for the parameters) and SPLIT_SERIES (the script) in the
environment, and for the tjmap-junctions ranges TJMAP_JUNCTIONS and
TJMAP_SECTIONS (the serial-section generator); ctest sets them."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

TJMAP = os.environ.get("TJMAP_BINARY", "")
SPLIT = os.environ.get("SPLIT_SERIES", "")
CHECK = os.environ.get("TJMAP_CHECK", "")
JUNCTIONS = os.environ.get("TJMAP_JUNCTIONS", "")
SECTIONS = os.environ.get("TJMAP_SECTIONS", "")

FIRST, LAST = 98, 102  # five file numbers, across a change of the hundreds digit

# The ranges each N must give for file numbers 98 to 102.
EXPECTED_RANGES = {
    2: [(98, 100), (101, 102)],
    3: [(98, 99), (100, 101), (102, 102)],
    9: [(98, 98), (99, 99), (100, 100), (101, 101), (102, 102)],
}


def map_text(number):
    """A SQR 2 x 2 map in degrees, its orientations depending on the file number."""
    rows = ["# header line of map %03d" % number]
    for j, (x, y) in enumerate([(0, 0), (1, 0), (0, 1), (1, 1)]):
        rows.append("%.1f %.1f %.1f %d.0 %d.0" % (number % 7 * 10 + j * 15, 20 + j * 5,
                                                 number % 5 * 12, x, y))
    return "\n".join(rows) + "\n"


def segment_text(number):
    """Six segment rows (one matched group) of ten numbers."""
    rows = []
    for i in range(1, 7):
        rows.append("1 2 3 4 5 6 0.%d 0.%d 0.9 0.%d" % (i, number % 9, (i + number) % 10))
    return "\n".join(rows) + "\n"


def params(ang_stem, txt_stem, first=FIRST, last=LAST):
    """The sixteen values of a matched-mode run over the 2 x 2 maps."""
    return [ang_stem, "1", txt_stem, str(first), str(last), "1", "1.0", "1.0", "2", "2", "2",
            "50", "60", "100.0", "100.0", "0"]


def write_series(root, ang_stem, txt_stem):
    """The map and segment files of FIRST..LAST under `root` for the two stems."""
    for number in range(FIRST, LAST + 1):
        for stem, suffix, text in ((ang_stem, ".ang", map_text(number)),
                                   (txt_stem, ".txt", segment_text(number))):
            path = os.path.join(root, "%s_%03d%s" % (stem, number, suffix))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, check=False)


def collect_pages(root):
    """Every page under `root`, by its path relative to `root`; the pages are removed."""
    pages = {}
    for directory, _, files in os.walk(root):
        for name in files:
            if name.startswith("map_") and name.endswith(".ps"):
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    pages[os.path.relpath(path, root)] = f.read()
                os.remove(path)
    return pages


def absolute_console(console, input_dir):
    """The whole run's console blocks per file number, names made absolute:
    {file number: the three lines of that number}."""
    lines = console.decode().splitlines(keepends=True)
    banner, body, end = lines[:7], lines[7:-1], lines[-1]
    assert end == "Program complete\n", console
    blocks = {}
    for i in range(0, len(body), 3):
        block = []
        for line in body[i:i + 3]:
            if line.startswith("File "):
                name, rest = line[len("File "):].split(" has ", 1)
                line = "File " + os.path.join(input_dir, name) + " has " + rest
            block.append(line)
        number = int(body[i].split(" has ")[0][-7:-4])
        blocks[number] = "".join(block)
    return "".join(banner), blocks


class Variant:
    """One input.txt and its series. `text` builds the file from the sixteen values."""

    def __init__(self, name, ang_stem, txt_stem, written_stems, text, through_link=False):
        self.name = name
        self.ang_stem, self.txt_stem = ang_stem, txt_stem
        self.written_stems = written_stems
        self.text = text
        self.through_link = through_link


def plain(values):
    return "".join(v + "\n" for v in values)


def remarks_crlf_blank_lines(values):
    """A byte order mark, CR LF line ends, a remark after every value, blank lines."""
    out = "\ufeff\r\n"
    for i, v in enumerate(values):
        out += "%s   remark for line %d, with a comma/slash\r\n" % (v, i + 1)
        if i % 5 == 0:
            out += "   \t \r\n"
    return out + "\r\nlines after the sixteenth value are never read\r\n"


def quote(name, mark):
    return mark + name.replace(mark, mark * 2) + mark


VARIANTS = [
    Variant("quoted stems in subdirectories", "maps/scan", "segs/tj",
            lambda a, t: (quote(a, "'"), quote(t, "'")), plain),
    Variant("unquoted stems, remarks, CR LF and blank lines", "scan", "tj",
            lambda a, t: (a, t), remarks_crlf_blank_lines),
    Variant("stems with quote characters, a blank and a comma", "it's \"our\", maps/scan",
            "seg's/tj", lambda a, t: (quote(a, '"'), quote(t, "'")), plain),
    Variant("input reached through a short link to a long directory",
            "maps/scan", "maps/tj", lambda a, t: (quote(a, "'"), quote(t, "'")), plain,
            through_link=True),
]


class SplitSeriesTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(TJMAP, os.X_OK), "TJMAP_BINARY is not set to the binary")
        self.assertTrue(os.access(SPLIT, os.X_OK), "SPLIT_SERIES is not set to the script")
        self.assertTrue(os.access(CHECK, os.X_OK), "TJMAP_CHECK is not set to tjmap-check")
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tjmap-split-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def make_input(self, variant, root):
        write_series(root, variant.ang_stem, variant.txt_stem)
        ang, txt = variant.written_stems(variant.ang_stem, variant.txt_stem)
        with open(os.path.join(root, "input.txt"), "w", encoding="utf-8", newline="") as f:
            f.write(variant.text(params(ang, txt)))

    def split(self, input_path, n, out_dir, cwd=None):
        return run([SPLIT, input_path, str(n), out_dir], cwd or self.tmp)


class RangesEqualWholeRun(SplitSeriesTest):
    def test_pages_and_consoles_of_the_ranges_equal_one_whole_run(self):
        for variant in VARIANTS:
            for n, expected in EXPECTED_RANGES.items():
                with self.subTest(variant=variant.name, n=n):
                    self.check(variant, n, expected)

    def check(self, variant, n, expected):
        case = tempfile.mkdtemp(dir=self.tmp)
        if variant.through_link:
            # The physical path alone would make a stem longer than 72 characters.
            root = os.path.join(case, "a-directory-name-long-enough-to-push-the-stem-past-the-limit")
            os.makedirs(root)
            link = os.path.join(case, "s")
            os.symlink(root, link)
            input_dir = link
        else:
            root = input_dir = case
        self.make_input(variant, root)

        whole = run([TJMAP], input_dir)
        self.assertEqual(whole.returncode, 0, whole.stderr)
        self.assertEqual(whole.stderr, b"")
        whole_pages = collect_pages(root)
        self.assertEqual(len(whole_pages), LAST - FIRST + 1, sorted(whole_pages))
        banner, blocks = absolute_console(whole.stdout, input_dir)

        out_dir = os.path.join(case, "ranges")
        split = self.split(os.path.join(input_dir, "input.txt"), n, out_dir)
        self.assertEqual(split.returncode, 0, split.stderr)
        names = ["range-%02d" % (i + 1) for i in range(len(expected))]
        self.assertEqual(split.stdout.decode().splitlines()[-1], "--array=1-%d" % len(expected))
        self.assertEqual(sorted(e for e in os.listdir(out_dir) if e.startswith("range-")), names)
        with open(os.path.join(out_dir, "ranges"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "".join(name + "\n" for name in names))

        for name, (low, high) in zip(names, expected):
            part = run([TJMAP], os.path.join(out_dir, name))
            self.assertEqual(part.returncode, 0, part.stderr)
            self.assertEqual(part.stderr, b"")
            want = banner + "".join(blocks[k] for k in range(low, high + 1))
            self.assertEqual(part.stdout.decode(), want + "Program complete\n", name)
            self.assertEqual(os.listdir(os.path.join(out_dir, name)), ["input.txt"])
        self.assertEqual(collect_pages(root), whole_pages)


class JunctionRangesEqualWholeRun(SplitSeriesTest):
    """tjmap-junctions over the ranges of split-series --junctions writes the
    files of one whole run; in matched mode a range reads one map beyond it."""

    def test_files_of_the_ranges_equal_one_whole_run(self):
        self.assertTrue(os.access(JUNCTIONS, os.X_OK), "TJMAP_JUNCTIONS is not set")
        self.assertTrue(os.access(SECTIONS, os.X_OK), "TJMAP_SECTIONS is not set")
        for mode, n, lines in (
                ("matched", 2, ["range-01: file numbers 1 to 3 (reads 4 too, to match 3)",
                                "range-02: file numbers 4 to 5", "--array=1-2"]),
                ("matched", 5, ["range-%02d: file numbers %d to %d%s"
                                % (i, i, i, " (reads %d too, to match %d)" % (i + 1, i)
                                   if i < 5 else "") for i in range(1, 6)] + ["--array=1-5"]),
                ("plain", 2, ["range-01: file numbers 1 to 3", "range-02: file numbers 4 to 5",
                              "--array=1-2"])):
            with self.subTest(mode=mode, n=n):
                self.check(mode, n, lines)

    def check(self, mode, n, lines):
        case = tempfile.mkdtemp(dir=self.tmp)
        made = run([SECTIONS, "--out", ".", "--rows", "40", "--cols", "50", "--sections", "5",
                    "--grains", "20", "--drift", "1", "--mode", mode, "--quiet"], case)
        self.assertEqual(made.returncode, 0, made.stderr)
        whole = run([JUNCTIONS, "--spacing", "2", "--out", "whole"], case)
        self.assertEqual(whole.returncode, 0, whole.stderr)

        split = run([SPLIT, "--junctions", os.path.join(case, "input.txt"), str(n), "ranges"],
                    case)
        self.assertEqual(split.returncode, 0, split.stderr)
        self.assertEqual(split.stdout.decode().splitlines(), lines)
        names = ["range-%02d" % (i + 1) for i in range(len(lines) - 1)]
        for name in names:
            self.assertEqual(os.listdir(os.path.join(case, "ranges", name)), ["junctions-range"])
        # The later ranges first: no range waits for another.
        for name in reversed(names):
            with open(os.path.join(case, "ranges", name, "junctions-range"),
                      encoding="utf-8") as f:
                numbers = f.read().strip()
            part = run([JUNCTIONS, "--spacing", "2", "--range", numbers, "--out", "split"], case)
            self.assertEqual(part.returncode, 0, part.stderr)

        def read(*parts):
            with open(os.path.join(case, *parts), "rb") as f:
                return f.read()

        # The files of each file number are the whole run's; the tables of the
        # series as a whole (summary, 3-D grains, lines, planes' distribution,
        # energies) are each range's own, named by it.
        def series_table(name):
            return re.fullmatch(r"(summary|grains3d|lines|gbpd|energies)(_\d{3}-\d{3})?\.csv",
                                name) is not None

        whole_files = sorted(os.listdir(os.path.join(case, "whole")))
        summaries = sorted(f for f in os.listdir(os.path.join(case, "split"))
                           if f.startswith("summary_"))
        self.assertEqual(len(summaries), len(names))
        split_files = os.listdir(os.path.join(case, "split"))
        if mode == "matched":
            for table in ("grains3d", "lines", "gbpd", "energies"):
                self.assertEqual(len([f for f in split_files if f.startswith(table + "_")]),
                                 len(names), table)
        self.assertEqual(sorted(f for f in split_files if not series_table(f)),
                         [f for f in whole_files if not series_table(f)])
        for name in whole_files:
            if not series_table(name):
                self.assertEqual(read("split", name), read("whole", name), name)
        joined = b""
        for i, name in enumerate(summaries):
            text = read("split", name)
            joined += text if i == 0 else text.split(b"\n", 1)[1]
        self.assertEqual(joined, read("whole", "summary.csv"))


class Refusals(SplitSeriesTest):
    def write_input(self, directory, values):
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, "input.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(plain(values))
        return path

    def test_stem_of_72_characters_is_taken_and_of_73_refused(self):
        for length, status in ((72, 0), (73, 1)):
            with self.subTest(length=length):
                case = tempfile.mkdtemp(dir=self.tmp)
                # case + "/" + padding + "/scan" has `length` characters.
                padding = "d" * (length - len(case) - len("//scan"))
                directory = os.path.join(case, padding)
                stem = os.path.join(directory, "scan")
                self.assertEqual(len(stem), length)
                path = self.write_input(directory, params("'scan'", "'tj'"))
                out_dir = os.path.join(case, "out")
                result = self.split(path, 2, out_dir)
                self.assertEqual(result.returncode, status, result.stderr)
                if status == 0:
                    with open(os.path.join(out_dir, "range-01", "input.txt"), "rb") as f:
                        self.assertEqual(f.readline(), ("'%s'   ang_stem\n" % stem).encode())
                else:
                    self.assertIn(b"ang_stem as an absolute path has 73 characters",
                                  result.stderr)
                    self.assertIn(b"symbolic link", result.stderr)
                    self.assertFalse(os.path.exists(out_dir))

    def test_input_that_cannot_be_split_is_refused_with_its_reason(self):
        cases = [
            ("last_index below first_index", params("'s'", "'t'", 5, 3), b"below first_index"),
            ("first_index out of bounds", params("'s'", "'t'", 1000, 1001),
             b"input.txt:4: line 4 of input is out of bounds, must be integer between 000 and 999"),
            ("grid_type fails its check", params("'s'", "'t'")[:5] + ["2"] + params("s", "t")[6:],
             b"input.txt:6: line 6 of input is not a valid grid: use only 0 = HEX, 1 = SQR"),
            ("n_rows above the limit", params("'s'", "'t'")[:8] + ["3001"] + params("s", "t")[9:],
             b"input.txt:9: Number of rows exceeds size limit of 3000"),
            ("last_index not an integer", params("'s'", "'t'", 1, "2.0"),
             b'input.txt:5: expected an integer for last_index, found "2.0"'),
            ("fifteen values", params("'s'", "'t'")[:15],
             b"input.txt: end of file after line 15 while reading in_radians"),
            ("quote not closed", ["'scan"] + params("", "'t'")[1:],
             b"input.txt:1: quote not closed on its line for ang_stem"),
            ("stem directory missing", params("'nowhere/s'", "'t'"), b"does not exist"),
        ]
        for name, values, reason in cases:
            with self.subTest(name):
                case = tempfile.mkdtemp(dir=self.tmp)
                result = self.split(self.write_input(case, values), 2, os.path.join(case, "out"))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertFalse(os.path.exists(os.path.join(case, "out")))

    def test_old_ranges_in_the_output_directory_are_not_mixed_with_new_ones(self):
        path = self.write_input(self.tmp, params("'s'", "'t'"))
        out_dir = os.path.join(self.tmp, "out")
        os.makedirs(os.path.join(out_dir, "range-07"))
        result = self.split(path, 2, out_dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"already holds range-07", result.stderr)
        self.assertEqual(os.listdir(out_dir), ["range-07"])

    def test_bad_arguments_are_usage_errors(self):
        path = self.write_input(self.tmp, params("'s'", "'t'"))
        for args in ([path, "0", "out"], [path, "two", "out"], [path, "2"], []):
            with self.subTest(args=args):
                result = run([SPLIT] + args, self.tmp)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage: split-series [--junctions] INPUT N OUTDIR", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "out")))


if __name__ == "__main__":
    unittest.main()
