#!/usr/bin/env python3
"""The CI figure's line count on a small tree of its own, and its refusal of words it does not know."""

import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ci-figure')


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)


class CiFigureTest(unittest.TestCase):
    def test_counts_non_blank_cpp_and_h_lines_under_the_three_folders(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, 'client/a/A.cpp', 'int a;\n\n   \nint b;\n')  # 2
            write(root, 'client/a/A.h', '#pragma once\n\tint c;\n')  # 2
            write(root, 'fuzz/x_fuzzer.cpp', 'int d;')  # 1, no final newline
            write(root, 'bench/b_bench.cpp', '\n\nint e;\n')  # 1
            write(root, 'client/a/notes.txt', 'not code\n')
            write(root, 'client/a/page.js', 'var f;\n')
            write(root, 'tools/gen.cpp', 'int g;\n')  # outside the three folders
            write(root, 'client/pages/node_modules/dep/x.h', 'int h;\n')
            out = subprocess.run([SCRIPT, '--lines', root], capture_output=True, text=True, timeout=60)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(out.stdout.strip(), '6')

    def test_a_tree_without_code_counts_nothing(self):
        with tempfile.TemporaryDirectory() as root:
            out = subprocess.run([SCRIPT, '--lines', root], capture_output=True, text=True, timeout=60)
            self.assertEqual((out.returncode, out.stdout.strip()), (0, '0'))

    def test_an_unknown_word_is_refused_before_anything_runs(self):
        out = subprocess.run([SCRIPT, '--fast'], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 2)
        self.assertIn('usage:', out.stderr)


if __name__ == '__main__':
    unittest.main()
