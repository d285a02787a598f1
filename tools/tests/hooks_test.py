#!/usr/bin/env python3
"""The hook check on small trees of its own: each kind of hook is found, and one that compose does not install, or
that no composition test checks under its name, fails by name."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
import hooks  # noqa: E402

REPO = os.path.normpath(os.path.join(HERE, '..', '..'))

PLANTED = {
    # Found by its name.
    'client/src/Beta/Sources.h': '#pragma once\n#include <functional>\nnamespace Beta {\n'
                                 'void setClockSource(std::function<int()> source);\n'
                                 'class Helper {\npublic:\n    void registerThing(int);  // a member: no hook\n};\n}\n',
    # Found by what its definition does: a std::function argument kept in a function-local static.
    'client/src/Beta/Sink.h': '#pragma once\n#include <functional>\n#include <string>\nnamespace Beta {\n'
                              'void useLineSink(std::function<void(const std::string&)> sink);\n'
                              'void setVerbose(bool on);\n}\n',
    'client/src/Beta/Sink.cpp': '#include "Beta/Sink.h"\nnamespace Beta {\nnamespace {\n'
                                'std::function<void(const std::string&)>& lineSink() {\n'
                                '    static std::function<void(const std::string&)> sink;\n    return sink;\n}\n'
                                'bool& verbose() {\n    static bool v = false;\n    return v;\n}\n}  // namespace\n'
                                'void useLineSink(std::function<void(const std::string&)> sink) { lineSink() = sink; }\n'
                                'void setVerbose(bool on) { verbose() = on; }  // a flag: no hook\n}\n',
    # A public static member, and one whose module gives it the program's default.
    'client/src/Beta/Object.h': '#pragma once\n#include <functional>\nnamespace Beta {\nstruct Object {\n'
                                '    static std::function<int()> counter;\n    static std::function<int()> defaulted;\n'
                                'private:\n    static std::function<int()> hidden;\n};\n}\n',
    'client/src/Beta/Object.cpp': '#include "Beta/Object.h"\nnamespace Beta {\n'
                                  'std::function<int()> Object::counter;\n'
                                  'std::function<int()> Object::defaulted = [] { return 1; };\n}\n',
    # Test code is not program code.
    'client/src/Beta/tests/FakeSources.h': '#pragma once\nnamespace Beta {\nvoid installFake();\n}\n',
}

ROOT_WIRING = ('#include "Beta/Sources.h"\nnamespace Beta {\nvoid wireBeta() {\n'
               '    setClockSource([] { return 1; });\n    useLineSink([](const std::string&) {});\n'
               '    Object::counter = [] { return 2; };\n}\n}\n')
ROOT_TEST = ('// {"clock (Beta::setClockSource)", ...}, {"log lines (Beta::useLineSink)", ...},\n'
             '// {"counter (Beta::Object::counter)", ...}\n')


class HooksTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        self.kept = (hooks.LEFT_TO_TESTS, hooks.NOT_YET_BY_EFFECT)
        hooks.LEFT_TO_TESTS, hooks.NOT_YET_BY_EFFECT = {}, {}

    def tearDown(self):
        hooks.LEFT_TO_TESTS, hooks.NOT_YET_BY_EFFECT = self.kept
        shutil.rmtree(self.tree)

    def write(self, files):
        for rel, text in files.items():
            path = os.path.join(self.tree, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)

    def test_finds_each_kind_of_hook_and_only_those(self):
        self.write(PLANTED)
        found = hooks.find_hooks(self.tree)
        self.assertEqual(sorted(found), ['Beta::Object::counter', 'Beta::Object::defaulted', 'Beta::setClockSource',
                                         'Beta::useLineSink'])

    def test_a_hook_compose_does_not_install_or_no_test_checks_fails_by_name(self):
        self.write(PLANTED)
        cases = [
            ('installed and checked', ROOT_WIRING, ROOT_TEST, []),
            ('the sink not installed', ROOT_WIRING.replace('useLineSink', 'other'), ROOT_TEST,
             [('Beta::useLineSink', 'compose does not install it')]),
            ('the member not checked', ROOT_WIRING, ROOT_TEST.replace('Beta::Object::counter', 'counter'),
             [('Beta::Object::counter', 'no composition or wiring test checks it')]),
        ]
        for what, wiring, test, expected in cases:
            with self.subTest(what):
                self.write({'client/src/Composition/BetaWiring.cpp': wiring,
                            'client/src/Composition/tests/BetaWiringTest.cpp': test})
                errors = hooks.check(self.tree)
                self.assertEqual(len(errors), len(expected), errors)
                for (name, why), error in zip(expected, errors):
                    self.assertTrue(error.startswith(name + ' '), error)
                    self.assertIn(why, error)

    def test_the_lists_name_only_hooks_there_are(self):
        self.write(PLANTED)
        self.write({'client/src/Composition/BetaWiring.cpp': ROOT_WIRING,
                    'client/src/Composition/tests/BetaWiringTest.cpp': ROOT_TEST})
        hooks.LEFT_TO_TESTS = {'Beta::gone': 'why'}
        hooks.NOT_YET_BY_EFFECT = {'Beta::setClockSource': 'BetaWiring'}
        errors = hooks.check(self.tree)
        self.assertEqual(len(errors), 2, errors)
        self.assertTrue(errors[0].startswith('Beta::gone: left to tests but no such hook'), errors)
        self.assertIn('Beta::setClockSource: checked by its effect now', errors[1])

    def test_removing_the_web_address_source_from_the_account_wiring_fails_by_name(self):
        real = {rel: hooks.read(os.path.join(REPO, rel)) for rel in (
            'client/src/Utils/Messages/ErrorMessages.h', 'client/src/Composition/AccountWiring.cpp',
            'client/src/Composition/tests/AccountWiringTest.cpp')}
        self.write(real)
        self.assertEqual(hooks.check(self.tree), [])
        wiring = real['client/src/Composition/AccountWiring.cpp']
        self.assertIn('Validation::setWebURLSource(', wiring)
        self.write({'client/src/Composition/AccountWiring.cpp': wiring.replace('Validation::setWebURLSource(',
                                                                                'Validation::unused(')})
        errors = hooks.check(self.tree)
        self.assertEqual(len(errors), 1, errors)
        self.assertTrue(errors[0].startswith('Validation::setWebURLSource '), errors)
        self.assertIn('compose does not install it', errors[0])


if __name__ == '__main__':
    unittest.main()
