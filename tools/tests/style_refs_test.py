#!/usr/bin/env python3
"""The stylesheet reference check on a small tree of its own: clean as written, failing on each planted reference."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import style_refs  # noqa: E402

FILES = {
    'resources/common.css': '/* url(images/commented.svg) */\n'
                            '[icon_id="pen"] { background-image: url(meeting/images/pen.svg); }\n'
                            '.spin { background: url("images/spinner.gif") no-repeat; }\n'
                            '.dot { background: url(data:image/png;base64,AAAA); }\n',
    'resources/meeting/lobby/lobby.css': '.wait { background: url(\'../../images/spinner.gif\'); }\n',
    'resources/meeting/images/pen.svg': '<svg/>',
    'art/images/spinner.gif': 'GIF89a',
}


class StyleRefsTest(unittest.TestCase):
    def tree(self, extra=None, drop=()):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        for rel, text in {**FILES, **(extra or {})}.items():
            if rel in drop:
                continue
            path = os.path.join(tmp.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        return os.path.join(tmp.name, 'resources'), os.path.join(tmp.name, 'art')

    def test_clean_tree_passes(self):
        self.assertEqual(style_refs.check(*self.tree()), [])

    def test_each_missing_file_is_named(self):
        cases = {
            'a picture of the resources': ({}, ('resources/meeting/images/pen.svg',),
                                           ['common.css: meeting/images/pen.svg']),
            'artwork the build makes': ({}, ('art/images/spinner.gif',),
                                        ['common.css: images/spinner.gif',
                                         'meeting/lobby/lobby.css: ../../images/spinner.gif']),
            'a reference out of the archive': ({'resources/x.css': 'a { background: url(../secret.png); }\n',
                                                'secret.png': ''}, (), ['x.css: ../secret.png']),
        }
        for what, (extra, drop, expected) in cases.items():
            with self.subTest(what):
                self.assertEqual(style_refs.check(*self.tree(extra, drop)), expected)


if __name__ == '__main__':
    unittest.main()
