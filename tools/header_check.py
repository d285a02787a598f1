#!/usr/bin/env python3
"""Compiles every header of the tree's header sets on its own, for syntax only, and fails on any that does not.

The header sets are CMake's (VERIFY_INTERFACE_HEADER_SETS: cvn_verify_public_headers and the module targets); their
one-line sources and each target's include folders, definitions and warnings come from the tree's
compile_commands.json. Sanitizer, coverage, debug-information and code-generation flags are dropped: a header that
does not compile alone fails without them, and the sanitized tree would instrument code nobody runs.

When headers of one target begin with the same include, that include is parsed once into a precompiled header that
their checks load: the translation unit is the same token stream as the header alone (its leading include, then the
header, whose include of it is skipped as already seen), so nothing a header lacks is hidden. Headers of other
targets share it when their flags differ only in include folders and their leading include names the same file
under each one's folders. A check that fails with it is repeated without it: only the header alone is judged.

Usage: header_check.py --build <dir> [-j N]
"""

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

SET_DIR = '_verify_interface_header_sets/'
DROPPED = ('-fsanitize=', '-fno-sanitize=', '-fsanitize-', '-fprofile', '-fcoverage')
DROPPED_EXACT = {'-fno-omit-frame-pointer', '-ffunction-sections', '-fdata-sections', '-g', '-g1', '-c'}
LEADING_INCLUDE = re.compile(r'\s*#\s*include\s*([<"][^>"]+[>"])')


def syntax_flags(command):
    """The compile command's flags without its output, source and the flags that only shape generated code."""
    args = shlex.split(command)
    flags = []
    skip = False
    for arg in args[1:-1]:
        if skip:
            skip = False
            continue
        if arg == '-o':
            skip = True
            continue
        if arg in DROPPED_EXACT or arg.startswith(DROPPED) or re.fullmatch(r'-g[0-9]?', arg):
            continue
        flags.append(arg)
    return args[0], flags


def leading_include(source, flags):
    """The header's first include when nothing but comments and `#pragma once` come before it, else None."""
    match = re.match(r'#include <(.*)> ', open(source).read())
    if not match:
        return None
    dirs = [f[2:] for f in flags if f.startswith('-I') and len(f) > 2]
    path = next((os.path.join(d, match.group(1)) for d in dirs if os.path.isfile(os.path.join(d, match.group(1)))),
                None)
    if path is None:
        return None
    in_comment = False
    for line in open(path, errors='replace'):
        text = line.strip()
        if in_comment:
            if '*/' in text:
                in_comment = False
            continue
        if not text or text.startswith('//') or text == '#pragma once':
            continue
        if text.startswith('/*'):
            in_comment = '*/' not in text
            continue
        found = LEADING_INCLUDE.match(text)
        if not found:
            return None
        spelled = found.group(1)
        # A quoted include is looked up beside the header first; the shared header names that file by its path.
        beside = os.path.join(os.path.dirname(path), spelled[1:-1])
        if spelled.startswith('"') and os.path.isfile(beside):
            return '"' + os.path.realpath(beside) + '"'
        return spelled
    return None


def share_key(compiler, flags, lead):
    """What headers must have in common to share a precompiled leading include: the compiler, the flags but their
    include folders, and the include's spelling and the file it names under the header's own folders."""
    rest, dirs = [], []
    args = iter(flags)
    for arg in args:
        if arg in ('-I', '-isystem', '-iquote'):
            dirs.append(next(args, ''))
        elif arg.startswith('-isystem'):
            dirs.append(arg[len('-isystem'):])
        elif arg.startswith('-I'):
            dirs.append(arg[2:])
        else:
            rest.append(arg)
    named = lead[1:-1]
    if lead.startswith('"') and os.path.isabs(named):
        target = named
    else:
        # Not in the header's folders: a system header, the same file for every header.
        target = next((os.path.realpath(os.path.join(d, named)) for d in dirs if os.path.isfile(os.path.join(d, named))),
                      None)
    return (compiler, tuple(rest), lead, target)


def run(cmd, cwd):
    out = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    return out.returncode, out.stdout + out.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', required=True)
    parser.add_argument('-j', '--jobs', type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with open(os.path.join(build, 'compile_commands.json')) as f:
        entries = [e for e in json.load(f) if SET_DIR in e['file']]
    if not entries:
        sys.exit('header_check: no header sets in ' + build + '/compile_commands.json')

    checks = []
    for e in entries:
        compiler, flags = syntax_flags(e['command'])
        lead = leading_include(e['file'], flags)
        checks.append((e['file'], e['directory'], compiler, flags, share_key(compiler, flags, lead) if lead else None))

    # A shared leading include is worth a precompiled header; one header alone gains nothing from it. It is built
    # with the flags of the first header that shares it.
    groups = collections.Counter(c[4] for c in checks if c[4])
    first = {}
    for c in checks:
        if c[4]:
            first.setdefault(c[4], c[3])
    # The precompiled headers are large (over a gigabyte for the whole tree) and only serve this run.
    scratch = tempfile.TemporaryDirectory(prefix='header_check.', dir=build)
    pch_dir = scratch.name
    pchs = {}
    for key, count in groups.items():
        if count < 2:
            continue
        name = hashlib.sha1(repr(key).encode()).hexdigest()[:16]
        stub = os.path.join(pch_dir, name + '.h')
        with open(stub, 'w') as f:
            f.write('#include ' + key[2] + '\n')
        clang = 'clang' in subprocess.run([key[0], '--version'], capture_output=True, text=True).stdout
        # GCC finds <stub>.gch itself and reads the stub's text when it cannot use it; clang is told the file.
        pchs[key] = (stub, stub + '.pch', ['-include-pch', stub + '.pch']) if clang else (
            stub, stub + '.gch', ['-include', stub])

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        built = {}
        for key, (stub, pch, _) in pchs.items():
            compiler = key[0]
            flags = [f for f in first[key] if f != '-x' and f != 'c++']
            built[key] = pool.submit(run, [compiler] + flags + ['-x', 'c++-header', stub, '-o', pch], build)
        futures = {}

        def check(source, directory, compiler, flags, extra):
            def job():
                code, log = run([compiler] + extra + flags + ['-fsyntax-only', source], directory)
                # Only the header alone is judged: a failure with the precompiled header is repeated without it.
                if code != 0 and extra:
                    code, log = run([compiler] + flags + ['-fsyntax-only', source], directory)
                return code, log

            futures[pool.submit(job)] = source

        waiting = []
        for source, directory, compiler, flags, key in checks:
            if key in built:
                waiting.append((key, source, directory, flags))
            else:
                check(source, directory, compiler, flags, [])
        # A precompiled header that does not build is not used: its headers are then parsed whole and fail there
        # with the compiler's own message.
        for key, source, directory, flags in waiting:
            check(source, directory, key[0], flags, pchs[key][2] if built[key].result()[0] == 0 else [])
        for fut in concurrent.futures.as_completed(futures):
            code, log = fut.result()
            if code != 0:
                header = futures[fut].split(SET_DIR, 1)[1][:-len('.cxx')]
                failed.append((header, log))
    for header, log in sorted(failed):
        print('header_check: ' + header + ' does not compile on its own\n' + log)
    scratch.cleanup()
    print('header_check: %d headers, %d shared leading includes, %d failed' % (len(checks), len(pchs), len(failed)))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
