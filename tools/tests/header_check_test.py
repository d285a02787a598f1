#!/usr/bin/env python3
"""The per-header check (cvn_verify_public_headers, tools/header_check.py) on a small project of its own: a public
header that compiles only after another include fails it, though the library itself builds (with the tree's shared
precompiled header, which has what the header lacks), also when it shares its leading include (parsed once for both
headers) with a header that has what it lacks, or with a header of another library whose leading include of the
same name is another file."""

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
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CVN_PCH ON)
include({root}/cmake/CvnHelpers.cmake)
add_subdirectory(client)
cvn_verify_public_headers()
cvn_precompiled_headers()
"""

FILES = {
    'client/CMakeLists.txt': 'add_subdirectory(libs/names)\n',
    'client/libs/names/CMakeLists.txt':
        'add_library(names STATIC src/Names.cpp)\ntarget_include_directories(names PUBLIC include)\n',
    'client/libs/names/include/names/Whole.h':
        '#pragma once\n#include <cstdint>\n#include <string>\nstd::string whole(std::int32_t);\n',
    # Compiles in Names.cpp only because <string> comes first there; its leading include is Whole.h's.
    'client/libs/names/include/names/Lacking.h': '#pragma once\n#include <cstdint>\nstd::string lacking(std::int32_t);\n',
    'client/libs/names/src/Names.cpp':
        '#include <string>\n#include "names/Lacking.h"\n#include "names/Whole.h"\n'
        'std::string whole(std::int32_t) { return "w"; }\nstd::string lacking(std::int32_t) { return "l"; }\n',
}


class HeaderCheckTest(unittest.TestCase):
    def build(self, files, check):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(text)
            with open(os.path.join(root, 'CMakeLists.txt'), 'w') as f:
                f.write(PROJECT.format(root=os.path.abspath(ROOT)))
            # GCC quotes names in ASCII under the C locale.
            env = dict(os.environ, CCACHE_DISABLE='1', LC_ALL='C')
            build = os.path.join(root, 'build')
            cfg = subprocess.run(['cmake', '-S', root, '-B', build, '-G', 'Ninja', '-DCMAKE_CXX_COMPILER=' + COMPILER],
                                 capture_output=True, text=True, timeout=120, env=env)
            self.assertEqual(cfg.returncode, 0, cfg.stdout + cfg.stderr)
            cmd = ['cmake', '--build', build, '--target', 'names']
            if check:
                cmd = [sys.executable, os.path.join(ROOT, 'tools', 'header_check.py'), '--build', build, '-j', '2']
            out = subprocess.run(cmd, capture_output=True, text=True, timeout=120, env=env)
            with open(os.path.join(build, 'compile_commands.json')) as f:
                self.commands = f.read()
            return out.returncode, out.stdout + out.stderr

    def test_the_library_builds_with_the_lacking_header(self):
        code, log = self.build(FILES, check=False)
        self.assertEqual(code, 0, log)
        # The library's sources load the shared precompiled header (which holds <string>).
        self.assertIn('cvn_pch_lib.dir/cmake_pch.hxx', self.commands)

    def test_a_header_that_does_not_compile_alone_fails_the_check(self):
        code, log = self.build(FILES, check=True)
        self.assertNotEqual(code, 0, log)
        self.assertIn('names/Lacking.h does not compile on its own', log)
        self.assertIn("'string' in namespace 'std'", log)
        self.assertNotIn('names/Whole.h does not compile', log)
        self.assertIn('2 headers, 1 shared leading includes, 1 failed', log)

    def test_a_leading_include_of_one_name_is_shared_only_where_it_names_one_file(self):
        files = dict(FILES)
        files['client/CMakeLists.txt'] = 'add_subdirectory(libs/names)\nadd_subdirectory(libs/other)\n'
        # Compiles alone: names/Whole.h has <string>.
        files['client/libs/names/include/names/Shared.h'] = (
            '#pragma once\n#include <names/Whole.h>\nstd::string shared();\n')
        files['client/libs/other/CMakeLists.txt'] = (
            'add_library(other STATIC src/Other.cpp)\ntarget_include_directories(other PUBLIC include)\n')
        # Another library's names/Whole.h, without <string>: Uses.h does not compile alone.
        files['client/libs/other/include/names/Whole.h'] = '#pragma once\n#include <cstdint>\n'
        files['client/libs/other/include/other/Uses.h'] = (
            '#pragma once\n#include <names/Whole.h>\nstd::string uses();\n')
        files['client/libs/other/src/Other.cpp'] = '#include <string>\n#include "other/Uses.h"\n'
        code, log = self.build(files, check=True)
        self.assertNotEqual(code, 0, log)
        self.assertIn('other/Uses.h does not compile on its own', log)
        self.assertNotIn('names/Shared.h does not compile', log)

    def test_the_check_passes_once_the_header_includes_what_it_uses(self):
        files = dict(FILES)
        files['client/libs/names/include/names/Lacking.h'] = (
            '#pragma once\n#include <cstdint>\n#include <string>\nstd::string lacking(std::int32_t);\n')
        code, log = self.build(files, check=True)
        self.assertEqual(code, 0, log)


if __name__ == '__main__':
    if not shutil.which('cmake') or not shutil.which('ninja'):
        sys.exit('cmake and ninja are needed')
    unittest.main()
