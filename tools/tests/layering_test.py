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
target cvn_platform_mediakit STATIC_LIBRARY client/libs/platform_base/mediakit
include-dir cvn_platform_mediakit client/libs/platform_base/mediakit/include
target cvn_app_alpha STATIC_LIBRARY client/src/Alpha
include-dir cvn_app_alpha /build/app_include/Alpha
target cvn_platform_crypto STATIC_LIBRARY client/libs/platform_base/crypto
target cvn_platform_mainloop STATIC_LIBRARY client/libs/platform_base/mainloop
target cvn_platform_mainloop_testing STATIC_LIBRARY client/libs/platform_base/mainloop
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
    'client/libs/platform_base/crypto/include/cvn_platform_crypto/Digest.h': '#pragma once\n',
    'client/libs/platform_base/crypto/src/Digest.cpp': '#include "cvn_platform_crypto/Digest.h"\n',
    'client/libs/platform_base/mainloop/synthetic/include/cvn_platform_mainloop_synthetic/Clock.h': '#pragma once\n',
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
             dict(manifest=with_line('include-dir cvn_mte client/libs/platform_base/mediakit/include')),
             'cvn_mte: borrows the include folder client/libs/platform_base/mediakit/include'),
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
             'module dependency cycle: Alpha -> Beta -> Alpha '
             '(Alpha -> Beta: cvn_app_alpha_api links cvn_app_beta_api'),
            ('cycle between a stand-in and the engine through an include',
             dict(files=with_file('client/libs/platform_base/crypto/src/Digest.cpp', '#include "cvn_common/Log.h"\n')),
             'module dependency cycle: cvn_sdk/engine/zorn/common -> platform_base/crypto -> cvn_sdk/engine/zorn/common '
             '(cvn_sdk/engine/zorn/common -> platform_base/crypto: cvn_common links cvn_platform_crypto; '
             'platform_base/crypto -> cvn_sdk/engine/zorn/common: client/libs/platform_base/crypto/src/Digest.cpp:1 includes '
             'cvn_common/Log.h)'),
            ('test backend in the program',
             dict(graph=with_edge('cvn_app_root', 'cvn_platform_mainloop_testing')),
             'corvana: links the test backend cvn_platform_mainloop_testing'),
            ('stand-in beneath the engine includes the engine',
             dict(files=with_file('client/libs/platform_base/crypto/src/Digest.cpp', '#include "cvn_common/Log.h"\n')),
             'a stand-in beneath the engine includes cvn_common/Log.h'),
            ('stand-in beneath the engine links the engine',
             dict(graph=with_edge('cvn_platform_crypto', 'cvn_common')),
             'cvn_platform_crypto: a stand-in beneath the engine links cvn_common, a target of the engine'),
            ('stand-in in the folder beneath the engine links it, though no engine target links the stand-in',
             dict(graph=with_edge('cvn_platform_mainloop', 'cvn_common')),
             'cvn_platform_mainloop: a stand-in beneath the engine links cvn_common, a target of the engine'),
            ('test source among the composition root\'s sources',
             dict(manifest=with_line('root-file client/src/Composition/tests/BetaWiringTest.cpp')),
             'client/src/Composition/tests/BetaWiringTest.cpp: a test source among the composition root\'s sources'),
            ('pair of modules whose implementations link each other\'s interfaces',
             dict(graph=with_edge('cvn_app_alpha', 'cvn_app_beta_calls_api')),
             'module dependency cycle: Alpha -> Beta -> Alpha '
             '(Alpha -> Beta: cvn_app_alpha links cvn_app_beta_calls_api; '
             'Beta -> Alpha: client/src/Beta/BetaController.cpp:3 includes Alpha/IAlpha.h)'),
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

    def test_planted_include_that_closes_a_cycle_fails_naming_both_modules(self):
        # Beta's controller includes Alpha's interface; an include back from Alpha's own sources, a header or a
        # source, closes the cycle. The same include from Alpha's test does not (the clean tree has it).
        beta_to_alpha = 'Beta -> Alpha: client/src/Beta/BetaController.cpp:3 includes Alpha/IAlpha.h'
        cases = [
            ('source', 'client/src/Alpha/AlphaController.cpp',
             '#include "Alpha/AlphaController.h"\n\n#include "Beta/IBeta.h"\n', 3),
            ('header', 'client/src/Alpha/AlphaController.h', '#pragma once\n#include "Beta/IBetaCalls.h"\n', 2),
        ]
        for name, rel, text, line in cases:
            with self.subTest(name):
                files = dict(FILES)
                files[rel] = text
                included = text.strip().split('\n')[-1].split('"')[1]
                cycles = [e for e in self.run_check(files=files) if e.startswith('module dependency cycle')]
                self.assertEqual([f'module dependency cycle: Alpha -> Beta -> Alpha (Alpha -> Beta: {rel}:{line} '
                                  f'includes {included}; {beta_to_alpha}); the modules that reach each other: '
                                  f'Alpha, Beta'], cycles)

    def layers_of(self, files=None):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in (files or FILES).items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(text)
            path = os.path.join(root, 'modules.txt')
            with open(path, 'w') as f:
                f.write(MANIFEST)
            return layering.layers(root, layering.Manifest(path), GRAPH)

    def test_layers_put_each_module_above_what_it_uses(self):
        # The composition root and the test backends stay out; modules that reach each other share one entry.
        self.assertEqual([
            ['platform_base/crypto', 'platform_base/mainloop', 'platform_base/mediakit'],
            ['cvn_sdk/engine/zorn/common'],
            ['Alpha', 'cvn_sdk/engine/voip/core'],
            ['Beta', 'cvn_sdk/engine/voip/MTE'],
            ['cvn_sdk/engine/voip'],
        ], self.layers_of())
        cyclic = dict(FILES)
        cyclic['client/src/Alpha/AlphaController.cpp'] = '#include "Beta/IBeta.h"\n'
        self.assertEqual(['Alpha ~ Beta', 'cvn_sdk/engine/voip/core'], self.layers_of(cyclic)[2])

    def test_document_carries_the_layers_the_tool_writes(self):
        rows = [['Alpha'], ['Beta', 'platform/crypto']]
        with tempfile.TemporaryDirectory() as root:
            doc = os.path.join(root, 'modules.md')
            with open(doc, 'w') as f:
                f.write('# Modules\n\n## Layers\n\n' + layering.LAYERS_BEGIN + '\nold\n' + layering.LAYERS_END +
                        '\n\n## After\n')
            self.assertEqual([f'{doc}: its layers are not the tree\'s; run tools/layering.py --build <dir> '
                              f'--write-layers'], layering.check_doc_layers(doc, rows))
            layering.write_doc_layers(doc, rows)
            self.assertEqual([], layering.check_doc_layers(doc, rows))
            with open(doc) as f:
                text = f.read()
            self.assertIn('\n0. `Alpha`\n1. `Beta`, `platform/crypto`\n', text)
            self.assertTrue(text.startswith('# Modules\n\n## Layers\n\n') and text.endswith('\n\n## After\n'), text)
            self.assertNotEqual([], layering.check_doc_layers(doc, [['Beta'], ['Alpha']]))
            with open(doc, 'w') as f:
                f.write('# Modules\n')
            self.assertEqual([f'{doc}: no generated layers; run tools/layering.py --build <dir> --write-layers'],
                             layering.check_doc_layers(doc, rows))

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


class LibraryLayersTest(unittest.TestCase):
    """The libraries' layers alone: the stand-ins beneath the engine, the engine, the stand-ins above it, and the
    shared test code above them all."""

    MANIFEST = """\
target cvn_platform_mainloop STATIC_LIBRARY client/libs/platform_base/mainloop
target cvn_platform_mainloop_testing STATIC_LIBRARY client/libs/platform_base/mainloop
target cvn_platform_mainloop_tests EXECUTABLE client/libs/platform_base/mainloop
target cvn_common STATIC_LIBRARY client/libs/cvn_sdk/engine/zorn/common
target cvn_voip_testing STATIC_LIBRARY client/libs/cvn_sdk/engine/voip
target cvn_common_tests EXECUTABLE client/libs/cvn_sdk/engine/zorn/common
target cvn_platform_uikit STATIC_LIBRARY client/libs/platform/uikit
target cvn_testing STATIC_LIBRARY client/testing
"""
    FILES = {
        'client/libs/platform_base/mainloop/include/cvn_platform_mainloop/Loop.h': '#pragma once\n',
        'client/libs/platform_base/mainloop/src/Loop.cpp': '#include "cvn_platform_mainloop/Loop.h"\n',
        'client/libs/platform_base/mainloop/testing/include/cvn_platform_mainloop_testing/FakeLoop.h':
            '#pragma once\n#include "cvn_platform_mainloop/Loop.h"\n',
        # A library's tests use what is above it: the shared test code, a stand-in above the engine.
        'client/libs/platform_base/mainloop/tests/LoopTest.cpp':
            '#include "cvn_testing/Peer.h"\n#include "cvn_platform_uikit/Kit.h"\n#include "cvn_common/Log.h"\n',
        'client/libs/cvn_sdk/engine/zorn/common/include/cvn_common/Log.h':
            '#pragma once\n#include "cvn_platform_mainloop/Loop.h"\n',
        'client/libs/cvn_sdk/engine/zorn/common/tests/LogTest.cpp': '#include "cvn_testing/Peer.h"\n',
        'client/libs/cvn_sdk/engine/voip/testing/src/Service.cpp': '#include "cvn_common/Log.h"\n',
        'client/libs/platform/uikit/include/cvn_platform_uikit/Kit.h':
            '#pragma once\n#include "cvn_common/Log.h"\n#include "cvn_platform_mainloop/Loop.h"\n',
        'client/libs/platform/uikit/src/Kit.cpp': '#include "cvn_platform_uikit/Kit.h"\n',
        'client/testing/include/cvn_testing/Peer.h': '#pragma once\n#include "cvn_platform_uikit/Kit.h"\n',
    }
    GRAPH = {
        'cvn_platform_mainloop': set(),
        'cvn_platform_mainloop_testing': {'cvn_platform_mainloop'},
        'cvn_platform_mainloop_tests': {'cvn_platform_mainloop_testing', 'cvn_testing', 'cvn_platform_uikit'},
        'cvn_common': {'cvn_platform_mainloop'},
        'cvn_voip_testing': {'cvn_common'},
        'cvn_common_tests': {'cvn_common', 'cvn_testing'},
        'cvn_platform_uikit': {'cvn_common', 'cvn_platform_mainloop'},
        'cvn_testing': {'cvn_platform_uikit', 'cvn_common'},
    }

    def run_check(self, files=None, graph=None):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in {**self.FILES, **(files or {})}.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(text)
            path = os.path.join(root, 'modules.txt')
            with open(path, 'w') as f:
                f.write(self.MANIFEST)
            links = {t: set(deps) for t, deps in self.GRAPH.items()}
            for t, dep in graph or ():
                links[t].add(dep)
            return layering.check_library_layers(root, layering.Manifest(path), links)

    def test_arrows_down_and_tests_pass(self):
        self.assertEqual([], self.run_check())

    def test_each_arrow_up_fails(self):
        cases = [
            ('stand-in beneath the engine includes the engine',
             dict(files={'client/libs/platform_base/mainloop/src/Loop.cpp': '#include "cvn_common/Log.h"\n'}),
             ['client/libs/platform_base/mainloop/src/Loop.cpp: a stand-in beneath the engine includes '
              'cvn_common/Log.h, a header of the engine']),
            ('test backend beneath the engine includes a stand-in above it',
             dict(files={'client/libs/platform_base/mainloop/testing/include/cvn_platform_mainloop_testing/'
                         'FakeLoop.h': '#pragma once\n#include "cvn_platform_uikit/Kit.h"\n'}),
             ['client/libs/platform_base/mainloop/testing/include/cvn_platform_mainloop_testing/FakeLoop.h: a '
              'stand-in beneath the engine includes cvn_platform_uikit/Kit.h, a header of a stand-in above the '
              'engine']),
            ('engine includes a stand-in above it',
             dict(files={'client/libs/cvn_sdk/engine/zorn/common/include/cvn_common/Log.h':
                         '#pragma once\n#include "cvn_platform_uikit/Kit.h"\n'}),
             ['client/libs/cvn_sdk/engine/zorn/common/include/cvn_common/Log.h: the engine includes '
              'cvn_platform_uikit/Kit.h, a header of a stand-in above the engine']),
            ('engine test backend includes the shared test code',
             dict(files={'client/libs/cvn_sdk/engine/voip/testing/src/Service.cpp': '#include "cvn_testing/Peer.h"\n'}),
             ['client/libs/cvn_sdk/engine/voip/testing/src/Service.cpp: the engine includes cvn_testing/Peer.h, a '
              'header of the shared test code']),
            ('stand-in above the engine includes the shared test code',
             dict(files={'client/libs/platform/uikit/src/Kit.cpp': '#include "cvn_testing/Peer.h"\n'}),
             ['client/libs/platform/uikit/src/Kit.cpp: a stand-in above the engine includes cvn_testing/Peer.h, a '
              'header of the shared test code']),
            ('stand-in beneath the engine links the engine',
             dict(graph=[('cvn_platform_mainloop', 'cvn_common')]),
             ['cvn_platform_mainloop: a stand-in beneath the engine links cvn_common, a target of the engine',
              'cvn_platform_mainloop_testing: a stand-in beneath the engine links cvn_common, a target of the engine']),
            ('engine links a stand-in above it',
             dict(graph=[('cvn_common', 'cvn_platform_uikit')]),
             ['cvn_common: the engine links cvn_platform_uikit, a target of a stand-in above the engine',
              'cvn_voip_testing: the engine links cvn_platform_uikit, a target of a stand-in above the engine']),
            ('engine test backend links the shared test code',
             dict(graph=[('cvn_voip_testing', 'cvn_testing')]),
             ['cvn_voip_testing: the engine links cvn_testing, a target of the shared test code',
              'cvn_voip_testing: the engine links cvn_platform_uikit, a target of a stand-in above the engine']),
        ]
        for name, kwargs, expected in cases:
            with self.subTest(name):
                self.assertEqual(sorted(expected), sorted(self.run_check(**kwargs)))


if __name__ == '__main__':
    unittest.main()
