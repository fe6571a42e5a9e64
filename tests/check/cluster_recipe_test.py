"""The cluster recipe of doc/cluster.md end to end: tjmap-check once, split-series,
and the job script doc/tjmap-array.sh run as a job array under a stand-in for
sbatch that sets SLURM_ARRAY_TASK_ID, including a task past the last range, a
failed check, a limit, an input error and pages that are missing or old.

Needs TJMAP_BIN_DIR (the build tree's top, holding tjmap and tjmap-check) and
TJMAP_SOURCE_DIR in the environment; ctest sets both."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

BIN_DIR = os.environ.get("TJMAP_BIN_DIR", "")
SOURCE = os.environ.get("TJMAP_SOURCE_DIR", "")
SCRIPT = os.path.join(SOURCE, "doc", "tjmap-array.sh")
STAND_INS = os.path.join(SOURCE, "tests", "check", "stand-ins")
FIRST, LAST = 1, 5

# tjmap as a fake that ends like a good run but writes no page.
FAKE_TJMAP = """#!/bin/sh
i=0
while [ $i -lt 7 ]; do echo " banner"; i=$((i + 1)); done
echo "Program complete"
"""


def map_text(number):
    """A SQR 2 x 2 map in degrees."""
    rows = ["# GRID: SqrGrid"]
    for j, (x, y) in enumerate([(0, 0), (1, 0), (0, 1), (1, 1)]):
        rows.append("%.1f %.1f %.1f %d.0 %d.0" % (number * 10 + j * 15, 20 + j * 5, 30, x, y))
    return "\n".join(rows) + "\n"


def segment_text(rows):
    return "".join("1 2 3 4 5 6 0.2 0.3 0.8 0.%d\n" % (i % 10) for i in range(rows))


INPUT = "".join(v + "\n" for v in [
    "scan", "1", "scan", str(FIRST), str(LAST), "1", "1.0", "1.0", "2", "2", "2",
    "50", "60", "1.0", "1.0", "0"])


class ClusterRecipe(unittest.TestCase):
    def setUp(self):
        for program in ("tjmap", "tjmap-check"):
            self.assertTrue(os.access(os.path.join(BIN_DIR, program), os.X_OK),
                            "TJMAP_BIN_DIR does not hold " + program)
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tjmap-cluster-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.data = os.path.join(self.tmp, "data")
        os.makedirs(self.data)
        for n in range(FIRST, LAST + 1):
            self.write(os.path.join(self.data, "scan_%03d.ang" % n), map_text(n))
            self.write(os.path.join(self.data, "scan_%03d.txt" % n), segment_text(6))
        self.write(os.path.join(self.data, "input.txt"), INPUT)
        self.ranges = os.path.join(self.tmp, "ranges")
        self.env = dict(os.environ)
        self.env.pop("TJMAP_CHECK", None)  # split-series finds tjmap-check on PATH
        self.env["PATH"] = os.pathsep.join(
            [STAND_INS, BIN_DIR, os.path.join(SOURCE, "scripts"), os.environ["PATH"]])

    @staticmethod
    def write(path, text):
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def run_in(self, cwd, args, env=None):
        return subprocess.run(args, cwd=cwd, env=env or self.env, capture_output=True,
                              check=False)

    def split(self, n):
        """split-series as the recipe runs it; returns the --array option it printed."""
        result = self.run_in(self.tmp, ["split-series", os.path.join(self.data, "input.txt"),
                                        str(n), self.ranges])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode().splitlines()[-1]

    def submit(self, array, env=None):
        """The stand-in sbatch; returns {task: (status, output)}."""
        result = self.run_in(self.tmp, ["sbatch", array, SCRIPT, self.ranges], env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"Submitted batch job 4242\n")
        tasks = {}
        first, last = (int(v) for v in array[len("--array="):].split("-"))
        for task in range(first, last + 1):
            base = os.path.join(self.tmp, "slurm-4242_%d" % task)
            with open(base + ".status", encoding="utf-8") as f:
                status = int(f.read())
            with open(base + ".out", encoding="utf-8") as f:
                tasks[task] = (status, f.read())
        return tasks

    def pages(self):
        return sorted(n for n in os.listdir(self.data) if n.startswith("map_"))

    def test_the_guide_shows_the_job_script_as_installed(self):
        with open(os.path.join(SOURCE, "doc", "cluster.md"), encoding="utf-8") as f:
            guide = f.read()
        with open(SCRIPT, encoding="utf-8") as f:
            script = f.read()
        blocks = re.findall(r"```sh\n(.*?)```", guide, re.S)
        self.assertIn(script, blocks)
        self.assertIn("#SBATCH --cpus-per-task=2\n", script)
        self.assertNotIn("#SBATCH --array", script)  # sized from the split, on sbatch's line

    def test_the_array_sized_by_the_split_runs_every_range_and_a_task_past_it_runs_none(self):
        check = self.run_in(self.data, ["tjmap-check"])
        self.assertEqual(check.returncode, 0, check.stdout)
        array = self.split(3)
        self.assertEqual(array, "--array=1-3")
        before = sorted(os.listdir(self.ranges))
        tasks = self.submit("--array=1-4")  # one task more than the ranges
        for task in (1, 2, 3):
            self.assertEqual(tasks[task], (0, ""), task)
        self.assertEqual(tasks[4], (1, "task 4: no range: %s/ranges lists 3; submit with "
                                       "--array=1-3\n" % self.ranges))
        self.assertEqual(sorted(os.listdir(self.ranges)), before)
        self.assertEqual(self.pages(), ["map_scan_%03d.ps" % n for n in range(FIRST, LAST + 1)])
        # The ranges' pages are those of one whole run.
        ranged = {}
        for name in self.pages():
            with open(os.path.join(self.data, name), "rb") as f:
                ranged[name] = f.read()
            os.remove(os.path.join(self.data, name))
        whole = self.run_in(self.data, [os.path.join(BIN_DIR, "tjmap")])
        self.assertEqual(whole.returncode, 0, whole.stderr)
        for name, content in ranged.items():
            with open(os.path.join(self.data, name), "rb") as f:
                self.assertEqual(f.read(), content, name)

    def test_a_failed_check_a_limit_and_an_input_error_fail_their_tasks(self):
        self.split(5)
        # Range 2: a failed check; range 3: a segment file over the limit;
        # range 4: a map that ends early. tjmap ends the first two with status 0.
        path = os.path.join(self.ranges, "range-02", "input.txt")
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines(keepends=True)
        lines[5] = "2   grid_type\n"
        self.write(path, "".join(lines))
        self.write(os.path.join(self.data, "scan_003.txt"), segment_text(10001))
        self.write(os.path.join(self.data, "scan_004.ang"), map_text(4)[:-12])
        tasks = self.submit("--array=1-5")
        self.assertEqual(tasks[1], (0, ""))
        self.assertEqual(tasks[5], (0, ""))
        dirs = {n: os.path.join(self.ranges, "range-%02d" % n) for n in range(1, 6)}
        self.assertEqual(tasks[2], (1, "%s: tjmap stopped: line 6 of input is not a valid grid: "
                                       "use only 0 = HEX, 1 = SQR\n" % dirs[2]))
        self.assertEqual(tasks[3], (1, "%s: tjmap stopped: there are too many TJ segments (limit "
                                       "is 10000): redimension segment matrix, edit this check, "
                                       "and recompile\n" % dirs[3]))
        status, output = tasks[4]
        self.assertEqual(status, 1)
        self.assertTrue(output.startswith("tjmap: error: %s/scan_004.ang" % self.data), output)
        self.assertTrue(output.endswith("%s: tjmap failed with status 1\n" % dirs[4]), output)

    def test_pages_missing_or_left_by_an_earlier_run_fail_the_task(self):
        self.split(1)
        whole = self.run_in(self.data, [os.path.join(BIN_DIR, "tjmap")])
        self.assertEqual(whole.returncode, 0, whole.stderr)
        hour_ago = time.time() - 3600
        for name in self.pages()[:2]:
            os.utime(os.path.join(self.data, name), (hour_ago, hour_ago))
        for name in self.pages()[2:]:
            os.remove(os.path.join(self.data, name))
        fake = os.path.join(self.tmp, "fake")
        os.makedirs(fake)
        self.write(os.path.join(fake, "tjmap"), FAKE_TJMAP)
        os.chmod(os.path.join(fake, "tjmap"), 0o755)
        env = dict(self.env)
        env["PATH"] = fake + os.pathsep + env["PATH"]
        # The script puts /opt/tjmap/bin first; the fake stands after it, before the real one.
        tasks = self.submit("--array=1-1", env)
        expected = "".join("%s/range-01: %s/map_scan_%03d.ps is missing or older than the task\n"
                           % (self.ranges, self.data, n) for n in range(FIRST, LAST + 1))
        self.assertEqual(tasks[1], (1, expected))


if __name__ == "__main__":
    unittest.main()
