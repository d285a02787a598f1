#!/usr/bin/env python3
"""The sanitized trees' shared libraries (cmake/CvnSharedLibs.cmake) on a small project of their own: the libraries
become shared and the test helpers stay static, and configuring fails, naming the library, where a shared library
would link a static one or GoogleTest."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

PROJECT = '''cmake_minimum_required(VERSION 3.25)
project(shared_libs_test LANGUAGES C)
set(CVN_SANITIZE ON)
include({root}/cmake/CvnSharedLibs.cmake)
include({root}/cmake/CvnHelpers.cmake)
add_library(GTest::gtest INTERFACE IMPORTED)
add_library(cvn_core STATIC a.c)
add_library(cvn_app_thing STATIC a.c)
target_link_libraries(cvn_app_thing PRIVATE cvn_core)
add_library(cvn_core_testing STATIC a.c)
target_link_libraries(cvn_core_testing PUBLIC cvn_core GTest::gtest)
add_library(cvn_thing_fixture STATIC a.c)
{extra}
foreach(t cvn_core cvn_app_thing cvn_core_testing cvn_thing_fixture)
  get_target_property(type ${{t}} TYPE)
  message(STATUS "kind ${{t}} ${{type}}")
endforeach()
cvn_check_shared_libraries()
'''


class SharedLibsTest(unittest.TestCase):
    def configure(self, extra, sanitized=True):
        text = PROJECT.format(root=ROOT, extra=extra)
        if not sanitized:
            text = text.replace('set(CVN_SANITIZE ON)\n', '')
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, 'CMakeLists.txt'), 'w') as f:
                f.write(text)
            with open(os.path.join(folder, 'a.c'), 'w') as f:
                f.write('int a(void) { return 0; }\n')
            return subprocess.run(['cmake', '-S', folder, '-B', os.path.join(folder, 'build')], capture_output=True,
                                  text=True, timeout=120)

    def test_libraries_become_shared_and_test_helpers_stay_static(self):
        out = self.configure('target_link_libraries(cvn_thing_fixture PRIVATE cvn_core_testing cvn_app_thing)')
        self.assertEqual(out.returncode, 0, out.stderr)
        kinds = dict(line.split()[2:4] for line in out.stdout.splitlines() if line.startswith('-- kind '))
        self.assertEqual(kinds, {'cvn_core': 'SHARED_LIBRARY', 'cvn_app_thing': 'SHARED_LIBRARY',
                                 'cvn_core_testing': 'STATIC_LIBRARY', 'cvn_thing_fixture': 'STATIC_LIBRARY'})

    def test_a_shared_library_that_would_hold_a_test_helper_is_refused(self):
        cases = [
            # what the library links, what the refusal names
            ('target_link_libraries(cvn_app_thing PRIVATE cvn_thing_fixture)',
             ['cvn_app_thing links the static cvn_thing_fixture']),
            # Through another library, GoogleTest with it.
            ('add_library(cvn_other STATIC a.c)\ntarget_link_libraries(cvn_other PUBLIC cvn_core_testing)\n'
             'target_link_libraries(cvn_app_thing PRIVATE cvn_other)',
             ['cvn_app_thing links the static cvn_core_testing', 'cvn_app_thing links GTest::gtest',
              'cvn_other links the static cvn_core_testing']),
            ('target_link_libraries(cvn_core PRIVATE GTest::gtest)', ['cvn_core links GTest::gtest']),
        ]
        for extra, refusals in cases:
            with self.subTest(extra=extra):
                out = self.configure(extra)
                self.assertNotEqual(out.returncode, 0)
                self.assertIn('Shared libraries that link what must stay in the programs', out.stderr)
                for refusal in refusals:
                    self.assertIn(refusal, out.stderr)

    def test_the_release_tree_keeps_its_static_libraries(self):
        out = self.configure('target_link_libraries(cvn_app_thing PRIVATE cvn_thing_fixture)', sanitized=False)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn('-- kind cvn_core STATIC_LIBRARY', out.stdout)
        self.assertIn('-- kind cvn_app_thing STATIC_LIBRARY', out.stdout)


if __name__ == '__main__':
    unittest.main()
