#!/usr/bin/env python3
"""Checks that every RapidJSON parse goes through the common library's reader of outside JSON.

RapidJSON's default parse recurses once per nesting level, so text from a file, a server or a peer that nests
deeply overflows the stack. JSON::parseDocument (cvn_common/JSON/Document.h) parses iteratively with a depth
limit; this check fails on any other call of Parse, ParseStream or ParseInsitu, except:
- in unit tests (a tests/ folder), which read what the code under test wrote;
- the allowed calls below, each of which parses our own constant data.

Usage: json_check.py [--source <dir>]
"""

import argparse
import os
import re
import sys

PARSE = re.compile(r'(\.|->)\s*Parse\s*(<[^;()]*>)?\s*\(|\bParseStream\s*[<(]|\bParseInsitu\s*[<(]')
SOURCE_EXT = ('.h', '.hpp', '.cpp', '.cc', '.c')
SCANNED = ('client', 'fuzz', 'bench', 'installer')
HELPER = 'client/libs/cvn_sdk/engine/zorn/common/src/JSONDocument.cpp'

# (file, text of the call): why the data is our own.
ALLOWED = {
    ('fuzz/om_contactids_fuzzer.cpp', 'doc.Parse(kBook)'): 'the target\'s own constant phone book',
    ('bench/common_json_bench.cpp', 'reader.Parse<kFlags>(stream, handler)'):
        'measures RapidJSON\'s own reader on the benchmark\'s generated document',
    ('bench/common_json_bench.cpp', 'reader.Parse<kInSitu>(stream, handler)'):
        'measures RapidJSON\'s own in-situ reader on the benchmark\'s generated document',
}


def is_test(rel):
    return '/tests/' in '/' + rel


def check(source):
    """The disallowed parses as 'file:line: text' strings."""
    errors = []
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(source, top)):
            dirs[:] = sorted(d for d in dirs if d not in ('node_modules', 'build') and not d.startswith('.'))
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, source).replace(os.sep, '/')
                if rel == HELPER or is_test(rel):
                    continue
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        code = line.split('//', 1)[0]
                        if not PARSE.search(code):
                            continue
                        if any(rel == file and text in code for file, text in ALLOWED):
                            continue
                        errors.append(f'{rel}:{number}: {line.strip()}')
    return errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    errors = check(args.source)
    for e in errors:
        print(f'json: {e}')
    if errors:
        print(f'json: {len(errors)} parse(s) of JSON outside JSON::parseDocument (cvn_common/JSON/Document.h)')
        return 1
    print('json: every RapidJSON parse goes through JSON::parseDocument')
    return 0


if __name__ == '__main__':
    sys.exit(main())
