#!/usr/bin/env python3
"""Every file a page stylesheet names with url() is in the page archive: in resources/ beside the sheet, or among the
artwork the build makes (the page-art folder mirrors the archive). A missing file draws nothing, with no error
anywhere. Usage: style_refs.py <resources> <page-art>."""

import os
import re
import sys

URL = re.compile(r'url\(\s*([\'"]?)([^\'")]+)\1\s*\)')


def check(resources, art):
    """The stylesheet references that resolve to no file, as 'sheet: reference' lines."""
    missing = []
    for folder, _, files in os.walk(resources):
        for name in sorted(files):
            if not name.endswith('.css'):
                continue
            sheet = os.path.join(folder, name)
            rel_folder = os.path.relpath(folder, resources)
            with open(sheet, encoding='utf-8', errors='replace') as f:
                text = re.sub(r'/\*.*?\*/', '', f.read(), flags=re.S)
            for m in URL.finditer(text):
                ref = m.group(2).strip()
                if re.match(r'^(data:|https?:|#|var\()', ref):
                    continue
                target = os.path.normpath(os.path.join(rel_folder, ref.split('?')[0].split('#')[0]))
                if target.startswith('..') or not any(
                        os.path.isfile(os.path.join(root, target)) for root in (resources, art)):
                    missing.append(f'{os.path.relpath(sheet, resources)}: {ref}')
    return sorted(set(missing))


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    missing = check(sys.argv[1], sys.argv[2])
    for line in missing:
        print(f'style_refs: {line}: no such file in the page archive')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
