#!/usr/bin/env python3
"""The layering check on a small tree of its own: clean as built, and failing on each kind of planted violation."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import layering  # noqa: E402

MANIFEST = """\
module Alpha client/src/Alpha cvn_app_alpha_api
api-header Alpha Alpha/IAlpha.h
api-header Alpha Alpha/AlphaCallsManager.h
api-header Alpha Alpha/IAlphaCallsManager.h
impl Alpha cvn_app_alpha
module Beta client/src/Beta cvn_app_beta_api
api-header Beta Beta/IBeta.h
api-part Beta cvn_app_beta_calls_api
api-header Beta Beta/IBetaCalls.h
private-api Beta cvn_app_beta_private
private-header Beta Beta/BetaWire.h
impl Beta cvn_app_beta
module Composition client/src/Composition cvn_app_composition_api
composition Composition
api-header Composition Composition/Composition.h
private-api Composition cvn_app_composition_private
root Composition cvn_app_beta_wiring
root Composition cvn_app_root
root-file client/src/Composition/BetaWiring.cpp
root-file client/src/Composition/Root.cpp
program corvana
target cvn_common STATIC_LIBRARY client/libs/cvn_sdk/engine/zorn/common
include-dir cvn_common client/libs/cvn_sdk/engine/zorn/common/include
include-dir cvn_common client/libs/cvn_sdk/engine/zorn/common/src
target cvn_voip STATIC_LIBRARY client/libs/cvn_sdk/engine/voip
include-dir cvn_voip $<BUILD_INTERFACE:client/libs/cvn_sdk/engine/voip/include>
target cvn_voip_core STATIC_LIBRARY client/libs/cvn_sdk/engine/voip/core
include-dir cvn_voip_core client/libs/cvn_sdk/engine/voip/core/include
target cvn_mte STATIC_LIBRARY client/libs/cvn_sdk/engine/voip/MTE
include-dir cvn_mte client/libs/cvn_sdk/engine/voip/MTE/include
target cvn_platform_mediakit STATIC_LIBRARY client/libs/platform/mediakit
include-dir cvn_platform_mediakit client/libs/platform/mediakit/include
target cvn_app_alpha STATIC_LIBRARY client/src/Alpha
include-dir cvn_app_alpha /build/app_include/Alpha
target cvn_platform_crypto STATIC_LIBRARY client/libs/platform/crypto
target cvn_platform_mainloop STATIC_LIBRARY client/libs/platform/mainloop
target cvn_platform_mainloop_testing STATIC_LIBRARY client/libs/platform/mainloop
target corvana EXECUTABLE client/src/Composition
"""

FILES = {
    'client/src/Alpha/IAlpha.h': '#pragma once\n',
    'client/src/Alpha/IAlphaCallsManager.h': '#pragma once\nclass AlphaCallsManager;\nclass IAlphaCallsManager {\n};\n',
    'client/src/Alpha/AlphaCallsManager.h': '#pragma once\n#include "Alpha/IAlphaCallsManager.h"\n'
                                            'class AlphaCallsManager final : public IAlphaCallsManager {\n};\n',
    'client/src/Alpha/AlphaController.h': '#pragma once\n#include "Alpha/IAlpha.h"\n',
    'client/src/Alpha/AlphaController.cpp': '#include "Alpha/AlphaController.h"\n',
    'client/src/Alpha/tests/AlphaTest.cpp': '#include "Alpha/AlphaController.h"\n#include "Beta/IBeta.h"\n'
                                            '#include "Composition/Composition.h"\n',
    'client/src/Beta/IBeta.h': '#pragma once\n',
    'client/src/Beta/BetaController.h': '#pragma once\n',
    'client/src/Beta/IBetaCalls.h': '#pragma once\n#include "Beta/IBeta.h"\n',
    'client/src/Beta/BetaWire.h': '#pragma once\n#include "Beta/IBeta.h"\n',
    'client/src/Beta/BetaController.cpp': '#include "Beta/BetaController.h"\n#include "Beta/BetaWire.h"\n#include "Alpha/IAlpha.h"\n',
    'client/src/Composition/Composition.h': '#pragma once\n',
    'client/src/Composition/BetaWiring.h': '#pragma once\n#include "Beta/BetaWire.h"\n',
    'client/src/Composition/BetaWiring.cpp': '#include "Composition/BetaWiring.h"\n#include "Beta/BetaController.h"\n',
    'client/src/Composition/Root.cpp': '#include "Alpha/AlphaController.h"\n#include "Composition/BetaWiring.h"\n',
    'client/src/Composition/tests/BetaWiringTest.cpp': '#include "Composition/BetaWiring.h"\n#include "Beta/BetaController.h"\n'
                                                       '#include "Alpha/AlphaController.h"\n',
    'client/testing/FakeBeta.h': '#pragma once\n#include "Beta/IBetaCalls.h"\n',
    'client/libs/cvn_sdk/engine/zorn/common/include/cvn_common/Log.h': '#pragma once\n',
    'client/libs/platform/crypto/include/cvn_platform_crypto/Digest.h': '#pragma once\n',
    'client/libs/platform/crypto/src/Digest.cpp': '#include "cvn_platform_crypto/Digest.h"\n',
    'client/libs/platform/mainloop/synthetic/include/cvn_platform_mainloop_synthetic/Clock.h': '#pragma once\n',
    'fuzz/alpha_fuzzer.cpp': '#include "Alpha/IAlpha.h"\n#include "Beta/BetaWire.h"\n#include "cvn_common/Log.h"\n'
                             '#include "cvn_platform_mainloop_synthetic/Clock.h"\n',
}

# target -> direct link dependencies
GRAPH = {
    'cvn_app_alpha_api': set(),
    'cvn_app_beta_api': set(),
    'cvn_app_beta_calls_api': {'cvn_app_beta_api'},
    'cvn_app_beta_private': {'cvn_app_beta_api', 'cvn_app_beta_calls_api'},
    'cvn_app_alpha': {'cvn_app_alpha_api', 'cvn_common'},
    'cvn_app_beta': {'cvn_app_beta_api', 'cvn_app_beta_private', 'cvn_app_alpha_api'},
    'cvn_app_composition_api': set(),
    'cvn_app_composition_private': {'cvn_app_composition_api'},
    'cvn_app_beta_wiring': {'cvn_app_composition_api', 'cvn_app_composition_private', 'cvn_app_beta_api',
                            'cvn_app_beta_private', 'cvn_app_alpha_api'},
    'cvn_app_root': {'cvn_app_composition_api', 'cvn_app_composition_private', 'cvn_app_alpha', 'cvn_app_beta',
                     'cvn_app_beta_wiring'},
    'corvana': {'cvn_app_root'},
    'cvn_common': {'cvn_platform_crypto'},
    'cvn_voip': {'cvn_mte', 'cvn_voip_core', 'cvn_common'},
    'cvn_mte': {'cvn_voip_core', 'cvn_platform_mediakit', 'cvn_common'},
    'cvn_voip_core': {'cvn_common'},
    'cvn_platform_mediakit': set(),
    'cvn_platform_crypto': set(),
    'cvn_platform_mainloop': set(),
    'cvn_platform_mainloop_testing': set(),
}


class LayeringCheckTest(unittest.TestCase):
    def run_check(self, files=None, graph=None, manifest=MANIFEST):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in (files or FILES).items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(text)
            path = os.path.join(root, 'modules.txt')
            with open(path, 'w') as f:
                f.write(manifest)
            return layering.check(root, layering.Manifest(path), graph or GRAPH)

    def test_clean_tree_passes(self):
        self.assertEqual([], self.run_check())

    def test_each_planted_violation_fails(self):
        def with_file(rel, text):
            files = dict(FILES)
            files[rel] = text
            return files

        def with_edge(a, b):
            graph = {k: set(v) for k, v in GRAPH.items()}
            graph[a].add(b)
            return graph

        def with_line(line):
            return MANIFEST + line + '\n'

        cases = [
            ('cycle between engine targets',
             dict(graph=with_edge('cvn_mte', 'cvn_voip')),
             'target dependency cycle: cvn_mte -> cvn_voip -> cvn_mte'),
            ('cycle between a stand-in and a test backend',
             dict(graph={**with_edge('cvn_platform_mainloop', 'cvn_platform_mainloop_testing'),
                         'cvn_platform_mainloop_testing': {'cvn_platform_mainloop'}}),
             'target dependency cycle: cvn_platform_mainloop -> cvn_platform_mainloop_testing'),
            ('include folder borrowed through another target\'s property',
             dict(manifest=with_line('include-dir cvn_mte '
                                     '$<TARGET_PROPERTY:cvn_platform_mediakit,INTERFACE_INCLUDE_DIRECTORIES>')),
             'cvn_mte: borrows the include folders of cvn_platform_mediakit through its property'),
            ('include folder inside another target\'s folder',
             dict(manifest=with_line('include-dir cvn_mte client/libs/platform/mediakit/include')),
             'cvn_mte: borrows the include folder client/libs/platform/mediakit/include'),
            ('include folder of the enclosing folder\'s target',
             dict(manifest=with_line('include-dir cvn_voip_core client/libs/cvn_sdk/engine/voip/src')),
             'cvn_voip_core: borrows the include folder client/libs/cvn_sdk/engine/voip/src'),
            ('implementation header of another module',
             dict(files=with_file('client/src/Alpha/AlphaController.cpp', '#include "Beta/BetaController.h"\n')),
             'implementation header of module Beta'),
            ('interface depends on an implementation',
             dict(graph=with_edge('cvn_app_alpha_api', 'cvn_app_beta')),
             'depends on the implementation cvn_app_beta'),
            ('interface of one concern depends on an implementation',
             dict(graph=with_edge('cvn_app_beta_calls_api', 'cvn_app_alpha')),
             'depends on the implementation cvn_app_alpha'),
            ('private header included from another module',
             dict(files=with_file('client/src/Alpha/AlphaController.cpp', '#include "Beta/BetaWire.h"\n')),
             'client/src/Alpha/AlphaController.cpp: includes Beta/BetaWire.h, a private header of module Beta'),
            ('private header included from the shared test code',
             dict(files=with_file('client/testing/FakeBeta.h', '#include "Beta/BetaWire.h"\n')),
             'client/testing/FakeBeta.h: includes Beta/BetaWire.h, a private header of module Beta'),
            ('interface header includes a private header of its module',
             dict(files=with_file('client/src/Beta/IBeta.h', '#pragma once\n#include "Beta/BetaWire.h"\n')),
             'an interface header of Beta includes its private header Beta/BetaWire.h'),
            ('another module links the private target',
             dict(graph=with_edge('cvn_app_alpha', 'cvn_app_beta_private')),
             'cvn_app_alpha: links cvn_app_beta_private, the private headers of module Beta'),
            ('implementation links another implementation',
             dict(graph=with_edge('cvn_app_alpha', 'cvn_app_beta')),
             'links cvn_app_beta, the implementation of module Beta'),
            ('cycle between interfaces',
             dict(graph={**GRAPH, 'cvn_app_alpha_api': {'cvn_app_beta_api'}, 'cvn_app_beta_api': {'cvn_app_alpha_api'}}),
             'module dependency cycle'),
            ('test backend in the program',
             dict(graph=with_edge('cvn_app_root', 'cvn_platform_mainloop_testing')),
             'corvana: links the test backend cvn_platform_mainloop_testing'),
            ('stand-in beneath the engine includes the engine',
             dict(files=with_file('client/libs/platform/crypto/src/Digest.cpp', '#include "cvn_common/Log.h"\n')),
             'a stand-in beneath the engine includes cvn_common/Log.h'),
            ('stand-in beneath the engine links the engine',
             dict(graph=with_edge('cvn_platform_crypto', 'cvn_common')),
             'links the engine target cvn_common'),
            ('stand-in the design puts beneath the engine links it, though no engine target links the stand-in',
             dict(graph=with_edge('cvn_platform_mainloop', 'cvn_common')),
             'cvn_platform_mainloop: a stand-in beneath the engine links the engine target cvn_common'),
            ('test source among the composition root\'s sources',
             dict(manifest=with_line('root-file client/src/Composition/tests/BetaWiringTest.cpp')),
             'client/src/Composition/tests/BetaWiringTest.cpp: a test source among the composition root\'s sources'),
            ('pair of modules that include each other',
             dict(files=with_file('client/src/Alpha/AlphaController.cpp', '#include "Alpha/AlphaController.h"\n'
                                                                    '#include "Beta/IBeta.h"\n')),
             'modules Alpha and Beta depend on each other: client/src/Alpha/AlphaController.cpp includes Beta/IBeta.h'),
            ('pair of modules whose implementations link each other\'s interfaces',
             dict(graph=with_edge('cvn_app_alpha', 'cvn_app_beta_calls_api')),
             'modules Alpha and Beta depend on each other: cvn_app_alpha links cvn_app_beta_calls_api'),
            ('module source includes the composition root',
             dict(files=with_file('client/src/Beta/BetaController.cpp', '#include "Composition/Composition.h"\n')),
             'client/src/Beta/BetaController.cpp: includes Composition/Composition.h of the composition root'),
            ('loose file in a module\'s root',
             dict(files=with_file('client/src/Alpha/AlphaTables.cpp', '#include "Alpha/IAlpha.h"\n')),
             'client/src/Alpha/AlphaTables.cpp: a loose file in the root of module Alpha'),
            ('group folder without its own CMakeLists',
             dict(files=with_file('client/src/Alpha/Tables/AlphaTables.h', '#pragma once\n')),
             'client/src/Alpha/Tables: a group folder of module Alpha without its own CMakeLists.txt'),
            ('fuzz target reaches a private header',
             dict(files=with_file('fuzz/alpha_fuzzer.cpp', '#include "Wire.h"\n')),
             'includes Wire.h, which is not a public header'),
        ]
        for name, kwargs, expected in cases:
            with self.subTest(name):
                errors = self.run_check(**kwargs)
                self.assertTrue(any(expected in e for e in errors), errors)

    def test_only_makers_include_another_modules_concrete_controller(self):
        beta = 'client/src/Beta/BetaController.cpp'
        cases = [
            ('a module source includes the concrete header', beta, 'Alpha/AlphaCallsManager.h',
             'client/src/Beta/BetaController.cpp: includes Alpha/AlphaCallsManager.h, the concrete controller '
             'AlphaCallsManager of module Alpha'),
            ('a module header includes it', 'client/src/Beta/IBeta.h', 'Alpha/AlphaCallsManager.h',
             'client/src/Beta/IBeta.h: includes Alpha/AlphaCallsManager.h, the concrete controller'),
            ('the interface, which names the concrete class only', beta, 'Alpha/IAlphaCallsManager.h', None),
            ('a test makes what it tests with', 'client/src/Beta/tests/BetaTest.cpp', 'Alpha/AlphaCallsManager.h',
             None),
            ('the composition root makes the controllers', 'client/src/Composition/Root.cpp',
             'Alpha/AlphaCallsManager.h', None),
        ]
        for name, rel, inc, expected in cases:
            with self.subTest(name):
                files = dict(FILES)
                files[rel] = files.get(rel, '') + f'#include "{inc}"\n'
                errors = [e for e in self.run_check(files=files) if 'concrete controller' in e]
                if expected is None:
                    self.assertEqual([], errors)
                else:
                    self.assertTrue(any(expected in e for e in errors), errors)

    def test_named_concrete_include_passes_until_it_is_gone(self):
        planted = dict(FILES)
        planted['client/src/Beta/BetaController.cpp'] += '#include "Alpha/AlphaCallsManager.h"\n'
        saved = dict(layering.CONCRETE_INCLUDES)
        layering.CONCRETE_INCLUDES.clear()
        layering.CONCRETE_INCLUDES['Alpha/AlphaCallsManager.h'] = 'the planted include'
        try:
            self.assertEqual([], self.run_check(files=planted))
            self.assertEqual(['Alpha/AlphaCallsManager.h is no longer included by another module: drop it from '
                              'CONCRETE_INCLUDES'], self.run_check())
        finally:
            layering.CONCRETE_INCLUDES.clear()
            layering.CONCRETE_INCLUDES.update(saved)

    def test_named_mutual_pair_passes_until_it_is_broken(self):
        mutual = dict(FILES)
        mutual['client/src/Alpha/AlphaController.cpp'] = '#include "Alpha/AlphaController.h"\n#include "Beta/IBeta.h"\n'
        saved = dict(layering.MUTUAL_PAIRS)
        layering.MUTUAL_PAIRS.clear()
        layering.MUTUAL_PAIRS[('Alpha', 'Beta')] = 'the planted pair'
        try:
            self.assertEqual([], self.run_check(files=mutual))
            self.assertEqual(['modules Alpha and Beta no longer depend on each other: drop them from MUTUAL_PAIRS'],
                             self.run_check())
        finally:
            layering.MUTUAL_PAIRS.clear()
            layering.MUTUAL_PAIRS.update(saved)

    def test_named_loose_file_passes_until_it_has_moved(self):
        loose = dict(FILES)
        loose['client/src/Alpha/AlphaTables.cpp'] = '#include "Alpha/IAlpha.h"\n'
        saved = dict(layering.LOOSE_FILES)
        layering.LOOSE_FILES.clear()
        layering.LOOSE_FILES['client/src/Alpha/AlphaTables.cpp'] = 'the planted file'
        try:
            self.assertEqual([], self.run_check(files=loose))
            self.assertEqual(['client/src/Alpha/AlphaTables.cpp is no longer loose: drop it from LOOSE_FILES'],
                             self.run_check())
        finally:
            layering.LOOSE_FILES.clear()
            layering.LOOSE_FILES.update(saved)


if __name__ == '__main__':
    unittest.main()
