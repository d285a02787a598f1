#!/usr/bin/env python3
"""Two of the packaged programs built as the release tree builds them (tools/run's and tools/package's settings), in
a small tree of their own (argument 1; kept between runs, so a later run only checks): the root side of the update,
and the web-process extension, which sets its own link options. Both carry the distribution's hardening, and neither
keeps the checkout's or the tree's folder, which would make the package differ between two folders of one commit."""

import os
import shutil
import subprocess
import sys
import unittest

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
TREE = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else ''
OUTPUTS = ['installer/cvn-install-helper', 'webext/libcvn_uikit_webext.so']


class ReleaseFlagsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not TREE:
            raise unittest.SkipTest('no tree folder given')
        if not os.path.isfile(os.path.join(TREE, 'CMakeCache.txt')):
            subprocess.run(['cmake', '-S', ROOT, '-B', TREE, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
                            '-DCVN_TESTS=OFF'], check=True, stdout=subprocess.DEVNULL)
        # Beside the other tests: two jobs.
        subprocess.run(['cmake', '--build', TREE, '-j', '2', '--target', 'cvn-install-helper', 'cvn_uikit_webext'],
                       check=True, stdout=subprocess.DEVNULL)

    def test_hardened(self):
        if not shutil.which('hardening-check'):
            self.skipTest('hardening-check (devscripts) is not installed')
        for output in OUTPUTS:
            # No program linked on Debian 12 has the control-flow marks: its C start files lack them.
            result = subprocess.run(['hardening-check', '--quiet', '--nocfprotection', os.path.join(TREE, output)],
                                    text=True, capture_output=True, check=False)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_no_build_folder_kept(self):
        for output in OUTPUTS:
            with open(os.path.join(TREE, output), 'rb') as data:
                body = data.read()
            for folder in {ROOT, TREE, os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))}:
                # Not assertNotIn: that would print the whole program.
                self.assertFalse(folder.encode() in body, f'{output} keeps {folder}')


if __name__ == '__main__':
    unittest.main()
