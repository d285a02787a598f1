#!/usr/bin/env python3
"""Checks that every top-level page of the program loads the translation hooks (i18n/hooks.js).

A window's texts marked for translation stay in the source language unless its page installs the hooks before its
own scripts run. The top-level pages are the main window, the proxy window, the issue-report window, the lobby
window and the incoming-call window; a dialog or a frame inside them shares their hooks.

Usage: translation_hooks.py [--resources <dir>]
"""

import argparse
import os
import posixpath
import re
import sys

TOP_LEVEL_PAGES = (
    'mainwindow.html',
    'proxywindow.html',
    'report-issue/report-issue.htm',
    'meeting/lobby/lobby.html',
    'phone/incoming-call-window/incoming-call-window.html',
)
HOOKS = 'i18n/hooks.js'
SCRIPT = re.compile(r'<script\b[^>]*\bsrc\s*=\s*"([^"]+)"', re.I)


def scripts(page, text):
    """The archive paths of the scripts a page loads, in their order."""
    folder = posixpath.dirname(page)
    out = []
    for src in SCRIPT.findall(text):
        if src.startswith('/') or '://' in src:
            out.append(src.lstrip('/'))
        else:
            out.append(posixpath.normpath(posixpath.join(folder, src)))
    return out


def check(resources):
    errors = []
    for page in TOP_LEVEL_PAGES:
        path = os.path.join(resources, page)
        if not os.path.isfile(path):
            errors.append('%s: no such page' % page)
            continue
        with open(path, encoding='utf-8') as f:
            loaded = scripts(page, f.read())
        if HOOKS not in loaded:
            errors.append('%s: does not load %s' % (page, HOOKS))
            continue
        # The hooks go in before the page's own modules, which render marked texts as they load.
        own = [s for s in loaded if s.endswith('.js') and not s.startswith('uikit/') and s != HOOKS]
        if own and loaded.index(HOOKS) > loaded.index(own[0]):
            errors.append('%s: loads %s after %s' % (page, HOOKS, own[0]))
    if not os.path.isfile(os.path.join(resources, HOOKS)):
        errors.append('%s: no such file' % HOOKS)
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--resources', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..',
                                                            'resources'))
    args = parser.parse_args()
    errors = check(args.resources)
    for e in errors:
        print('translation hooks: ' + e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
