#!/usr/bin/env python3
"""tools/start-order's recorder and names on a small program of the test's own: the functions a run calls come first
in the ordered link, in the order of their first calls, and the names kept are those the release program defines."""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
loader = importlib.machinery.SourceFileLoader('start_order', os.path.join(TOOLS, 'start-order'))
spec = importlib.util.spec_from_loader('start_order', loader)
start_order = importlib.util.module_from_spec(spec)
loader.exec_module(start_order)

PROGRAM = r'''
#include <cstdio>
#include <thread>
#include <unistd.h>
#define F(name, k) __attribute__((noinline)) int name(int x) { return x * k + 1; }
F(alpha, 2) F(beta, 3) F(gamma, 5) F(delta, 7) F(epsilon, 11)
int main(int argc, char**) {
    int s = gamma(argc);
    std::thread([&] { s += alpha(s); }).join();
    s += epsilon(s) + gamma(s);
    if (argc > 5) s += beta(s) + delta(s);
    sleep(2);
    std::printf("%d\n", s);
}
'''


class OrderedNamesTest(unittest.TestCase):
    def test_names_the_release_program_defines_in_call_order_with_their_clones(self):
        recorded = {0x10: 'f', 0x20: 'g', 0x30: 'inlined_away', 0x40: 'h'}
        release = {'f', 'g.constprop.0', 'g.isra.1', 'g.cold', 'h', 'other'}
        cases = [
            ([0x10, 0x20, 0x40], ['f', 'g.constprop.0', 'g.isra.1', 'h']),
            ([0x40, 0x10, 0x40, 0x10], ['h', 'f']),  # a name comes once, at its first call
            ([0x30, 0x99], []),  # inlined in the release program; an offset no symbol starts at
        ]
        for offsets, expected in cases:
            with self.subTest(offsets=offsets):
                self.assertEqual(start_order.ordered_names(offsets, recorded, release), expected)


class CompilerTest(unittest.TestCase):
    # A list recorded by another compiler than the release tree's names functions the release program lacks.
    def test_the_recording_uses_the_release_trees_compilers_with_their_own_instrumentation(self):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        with open(os.path.join(work, 'CMakeCache.txt'), 'w') as f:
            f.write('CMAKE_CXX_COMPILER_AR:FILEPATH=/usr/bin/gcc-ar\nCMAKE_C_COMPILER:FILEPATH=/usr/bin/cc\n'
                    'CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/c++\n')
        self.assertEqual(start_order.release_compilers(work), ('/usr/bin/cc', '/usr/bin/c++'))
        cases = [('clang++-14', '-finstrument-functions-after-inlining'), ('g++', '-finstrument-functions')]
        for compiler, flag in cases:
            with self.subTest(compiler=compiler):
                if not shutil.which(compiler):
                    self.skipTest(compiler + ' is not installed')
                self.assertEqual(start_order.instrument_flag(compiler), flag)


class RecordedOrderTest(unittest.TestCase):
    def setUp(self):
        for tool in ('cc', 'c++', 'ld.lld', 'nm'):
            if not shutil.which(tool):
                self.skipTest(tool + ' is not installed')
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        with open(os.path.join(self.work, 'p.cpp'), 'w') as f:
            f.write(PROGRAM)

    def build(self, *words):
        subprocess.run(list(words), check=True, cwd=self.work)

    def test_the_functions_a_run_calls_lead_the_ordered_program_in_the_order_of_their_first_calls(self):
        self.build('cc', '-O2', '-fPIC', '-c', os.path.join(TOOLS, 'start-order-recorder.c'), '-o', 'rec.o')
        self.build('c++', '-O2', '-finstrument-functions', 'p.cpp', 'rec.o', '-pthread', '-o', 'instrumented')
        run = subprocess.run(['./instrumented'], cwd=self.work, timeout=30, capture_output=True, text=True,
                             env=dict(os.environ, CVN_ORDER_OUT=os.path.join(self.work, 'order'),
                                      CVN_ORDER_SECONDS='1'))
        self.assertEqual(run.returncode, 0, run.stderr)
        written = [name for name in os.listdir(self.work) if name.startswith('order.')]
        self.assertEqual(len(written), 1, written)
        with open(os.path.join(self.work, written[0])) as f:
            offsets = [int(line, 16) for line in f]
        self.build('c++', '-O2', '-ffunction-sections', 'p.cpp', '-pthread', '-o', 'plain')
        names = start_order.ordered_names(offsets, start_order.functions(os.path.join(self.work, 'instrumented'))[0],
                                          start_order.functions(os.path.join(self.work, 'plain'))[1])
        called = [n for n in names if n in ('_Z5alphai', '_Z4betai', '_Z5gammai', '_Z5deltai', '_Z7epsiloni')]
        self.assertEqual(called, ['_Z5gammai', '_Z5alphai', '_Z7epsiloni'])
        with open(os.path.join(self.work, 'order.txt'), 'w') as f:
            f.write(''.join(n + '\n' for n in names))
        self.build('c++', '-O2', '-ffunction-sections', '-fuse-ld=lld', 'p.cpp', '-pthread', '-o', 'ordered',
                   '-Wl,--symbol-ordering-file=order.txt', '-Wl,--no-warn-symbol-ordering')
        address = {name: a for a, name in start_order.functions(os.path.join(self.work, 'ordered'))[0].items()}
        self.assertLess(address['_Z5gammai'], address['_Z5alphai'])
        self.assertLess(address['_Z5alphai'], address['_Z7epsiloni'])
        self.assertLess(address['_Z7epsiloni'], min(address['_Z4betai'], address['_Z5deltai']))


if __name__ == '__main__':
    unittest.main()
