#!/usr/bin/env python3
"""tools/test's first step: with less free space than a run needs it stops at once, with one line that says how much
it needs and how much there is, before it installs or builds anything."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
GIB = 1048576  # KiB


def write_program(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, 'w') as f:
        f.write('#!/bin/sh\n' + text)
    os.chmod(path, stat.S_IRWXU)


class DiskCheckTest(unittest.TestCase):
    def run_test_script(self, free_kib, held_kib):
        """tools/test in a checkout of its own, with df and du reporting the given space and the package tools
        recording that they were reached."""
        root = tempfile.mkdtemp(prefix='cvn-disk-check-')
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, 'tools'))
        for name in ('test', 'lib.sh'):
            shutil.copy(os.path.join(TOOLS, name), os.path.join(root, 'tools', name))
        with open(os.path.join(root, 'tools/deps.txt'), 'w') as f:
            f.write('some-package\n')
        if held_kib:
            os.makedirs(os.path.join(root, 'build/test'))
        fake = os.path.join(root, 'fake-bin')
        os.makedirs(fake)
        reached = os.path.join(root, 'reached')
        write_program(fake, 'df', 'echo "Filesystem 1024-blocks Used Available Capacity Mounted on"\n'
                      f'echo "/dev/x {free_kib * 2} {free_kib} {free_kib} 50% /"\n')
        write_program(fake, 'du', f'echo "{held_kib}\t$2"\n')
        for name in ('dpkg-query', 'apt-get'):
            write_program(fake, name, f'echo {name} >>"{reached}"\nexit 1\n')
        env = dict(os.environ, PATH=fake + os.pathsep + os.environ['PATH'])
        out = subprocess.run(['bash', os.path.join(root, 'tools/test')], capture_output=True, text=True, env=env,
                             timeout=30)
        return out, os.path.exists(reached), root

    def test_too_little_space_stops_with_one_line_before_anything_else(self):
        cases = [
            # free, held by the trees, the line
            (GIB // 2, 0, 'needs 12 GB free in {root} for a cold run (a warm tree needs less); there are 0.5 GB'),
            (GIB // 2, 10 * GIB, 'needs 2.0 GB free in {root} (a cold run 12 GB, less the 10.0 GB its trees already '
                                 'hold); there are 0.5 GB'),
            # Whatever the trees hold, a gigabyte stays the least it asks for.
            (GIB // 5, 20 * GIB, 'needs 1.0 GB free in {root} (a cold run 12 GB, less the 20.0 GB its trees already '
                                 'hold); there are 0.2 GB'),
        ]
        for free, held, line in cases:
            with self.subTest(free=free, held=held):
                out, reached, root = self.run_test_script(free, held)
                self.assertEqual(out.returncode, 1)
                self.assertEqual(out.stdout, '')
                self.assertEqual(out.stderr, 'tools/test: ' + line.format(root=root) + '\n')
                self.assertFalse(reached, 'went on past the check')

    def test_enough_space_goes_on_to_the_packages(self):
        for free, held in ((13 * GIB, 0), (3 * GIB, 10 * GIB)):
            with self.subTest(free=free, held=held):
                out, reached, _ = self.run_test_script(free, held)
                self.assertNotIn('needs', out.stderr)
                self.assertTrue(reached, out.stderr)


if __name__ == '__main__':
    unittest.main()
