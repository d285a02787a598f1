#!/usr/bin/env python3
"""The per-header check (cvn_verify_public_headers, all_verify_interface_header_sets) on a small project of its own:
a public header that compiles only after another include fails it, though the library itself builds."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
# The compiler of the tree that runs this test (argument), else the default one.
COMPILER = sys.argv.pop(1) if len(sys.argv) > 1 else 'c++'

PROJECT = """\
cmake_minimum_required(VERSION 3.25)
project(Planted LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
include({root}/cmake/CvnHelpers.cmake)
add_subdirectory(client)
cvn_verify_public_headers()
"""

FILES = {
    'client/CMakeLists.txt': 'add_subdirectory(libs/names)\n',
    'client/libs/names/CMakeLists.txt':
        'add_library(names STATIC src/Names.cpp)\ntarget_include_directories(names PUBLIC include)\n',
    'client/libs/names/include/names/Whole.h': '#pragma once\n#include <string>\nstd::string whole();\n',
    # Compiles in Names.cpp only because <string> comes first there.
    'client/libs/names/include/names/Lacking.h': '#pragma once\nstd::string lacking();\n',
    'client/libs/names/src/Names.cpp':
        '#include <string>\n#include "names/Lacking.h"\n#include "names/Whole.h"\n'
        'std::string whole() { return "w"; }\nstd::string lacking() { return "l"; }\n',
}


class HeaderCheckTest(unittest.TestCase):
    def build(self, files, target):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(text)
            with open(os.path.join(root, 'CMakeLists.txt'), 'w') as f:
                f.write(PROJECT.format(root=os.path.abspath(ROOT)))
            env = dict(os.environ, CCACHE_DISABLE='1')
            build = os.path.join(root, 'build')
            cfg = subprocess.run(['cmake', '-S', root, '-B', build, '-G', 'Ninja', '-DCMAKE_CXX_COMPILER=' + COMPILER],
                                 capture_output=True, text=True, timeout=120, env=env)
            self.assertEqual(cfg.returncode, 0, cfg.stdout + cfg.stderr)
            out = subprocess.run(['cmake', '--build', build, '--target', target], capture_output=True, text=True,
                                 timeout=120, env=env)
            return out.returncode, out.stdout + out.stderr

    def test_the_library_builds_with_the_lacking_header(self):
        code, log = self.build(FILES, 'names')
        self.assertEqual(code, 0, log)

    def test_a_header_that_does_not_compile_alone_fails_the_check(self):
        code, log = self.build(FILES, 'all_verify_interface_header_sets')
        self.assertNotEqual(code, 0, log)
        self.assertIn('names/Lacking.h', log)
        self.assertNotIn('FAILED: client/libs/names/CMakeFiles/names_verify_interface_header_sets.dir/'
                         'names_verify_interface_header_sets/names/Whole.h', log)

    def test_the_check_passes_once_the_header_includes_what_it_uses(self):
        files = dict(FILES)
        files['client/libs/names/include/names/Lacking.h'] = '#pragma once\n#include <string>\nstd::string lacking();\n'
        code, log = self.build(files, 'all_verify_interface_header_sets')
        self.assertEqual(code, 0, log)


if __name__ == '__main__':
    if not shutil.which('cmake') or not shutil.which('ninja'):
        sys.exit('cmake and ninja are needed')
    unittest.main()
