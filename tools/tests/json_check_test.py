#!/usr/bin/env python3
"""The JSON reading rule's check on a small tree of its own: clean as written, failing on each planted parse."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import json_check  # noqa: E402

CLEAN = {
    json_check.HELPER: 'document.ParseStream<kParseFlags>(stream);\n',
    'client/src/Alpha/Reader.cpp': 'if (!JSON::parseDocument(text, document)) return false;\n'
                                   '// document.Parse(text) was recursive\n',
    'client/src/Alpha/tests/ReaderTest.cpp': 'doc.Parse(sent.c_str());\n',
    'fuzz/om_contactids_fuzzer.cpp': 'doc.Parse(kBook);\n',
}


class JsonCheckTest(unittest.TestCase):
    def tree(self, extra):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        for rel, text in {**CLEAN, **extra}.items():
            path = os.path.join(tmp.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        return tmp.name

    def test_clean_tree_passes(self):
        self.assertEqual(json_check.check(self.tree({})), [])

    def test_each_planted_parse_fails(self):
        plants = {
            'plain': ('client/src/Alpha/Config.cpp', 'document.Parse(text.c_str());\n'),
            'with flags': ('client/libs/beta/src/Entity.cpp', 'doc.Parse<kParseIterativeFlag>(b.data(), b.size());\n'),
            'through a pointer': ('client/testing/src/FakePeer.cpp', 'body->Parse(call.body.c_str());\n'),
            'a stream': ('fuzz/alpha_fuzzer.cpp', 'doc.ParseStream(stream);\n'),
            'in place': ('bench/alpha_bench.cpp', 'doc.ParseInsitu(buffer);\n'),
            'constant in another file': ('fuzz/other_fuzzer.cpp', 'doc.Parse(kBook);\n'),
        }
        for name, (rel, line) in plants.items():
            with self.subTest(name):
                errors = json_check.check(self.tree({rel: line}))
                self.assertEqual(errors, [f'{rel}:1: {line.strip()}'])


if __name__ == '__main__':
    unittest.main()
