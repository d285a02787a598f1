#!/usr/bin/env python3
"""Checks the module layering of a configured build tree.

Fails on: an include of another application module's implementation header (only the composition root may), an
interface target (_api) that depends on an implementation, an implementation that links another module's
implementation, a dependency cycle between modules, a test backend in the program's link closure, a library of
client/libs that includes or links one of a layer above its own (the stand-ins beneath the engine, the engine, the
stand-ins above it) or the shared test code, fuzz or bench code that reaches a header of no public list,
a module's private header reached from outside the module (only the module, the composition root, fuzz and bench
may include it; only the module's implementations link its private target), a link cycle between any targets of
the tree (engine, platform, application, testing), and a target whose include folders borrow another target's (a
folder inside another target's, or another target's include-directory property), and a test source among the
composition root's sources (a test links the targets it tests and includes their interface headers; only the root
may see every module's implementation), a cycle in the module graph (printed with one include, file:line, for each
arrow), a file in a module's root beyond its interface, its controller and its CMakeLists.txt (LOOSE_FILES names
those left), a group folder of a module without its own CMakeLists.txt, a document's layers (docs/modules.md) that are not
the tree's, and a module's source that includes another module's concrete controller header.

A concrete controller header is a header that defines a class or struct whose name ends in Controller or Manager
and does not start with I and a capital letter (IRoomsController is an interface, RoomsController is not). Another
module includes the interface instead; tests (they make what they test with), the composition root and the
application's controller set (MAKERS: they make, start and stop the controllers) may include the concrete one.
CONCRETE_INCLUDES names the headers still included so, each with why.

The composition root's module (client/src/Composition, marked ROOT in its CMakeLists.txt) holds the program's entry,
the composition and every module's wiring with its test: its files may include every module's headers, its targets
link every module's private headers, and no other module's sources include it. The module graph's nodes are the
other application modules (the folders of client/src) and the libraries' modules (each folder of client/libs that
holds targets); its arrows are their targets' links (interface, private and implementation targets; a library's
tests and test backends aside) and the includes of their own sources, .h and .cpp alike (tests, in a tests folder or
named *Test, and the libraries' testing folders aside: a test links what it tests). The layers put each module one
above the highest it has an arrow to.

Inputs: the manifest that cmake/CvnModules.cmake writes (<build>/layering/modules.txt) and CMake's graphviz output
of the same tree. Usage: layering.py --build <dir> [--source <dir>] [--graph <dot>] [--layers] [--write-layers]
[--doc <md>]: --layers prints the layers as the document carries them, --write-layers writes them into the document
(docs/modules.md of the source unless --doc names another).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

LIBS = 'client/libs/'
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_EXT = ('.h', '.hpp', '.cpp', '.cc', '.c')
TEST_TARGET = re.compile(r'(^|_)testing($|_)|^GTest::|^gtest|^gmock')

# A module's root holds its interface (`I*.h` and the headers its interface and private targets declare: the private
# ones are its interface to the composition root), its controller (its further sources included) and its
# CMakeLists.txt; what else it has lives in group folders. The controller is named <Name>Controller, or as here for a
# module whose controller, or main object where it has none, is called otherwise (as docs/modules.md names them).
CONTROLLER_STEMS = {
    'Application': ('App',),
    'CMD': ('CommandLineProcessor',),
    'CommandLine': ('CommandLine',),
    'IPC': ('UniqueInstance',),
    'OM': ('ScriptOM',),
    'RemoteFile': ('RemoteFileManager',),
    'Teamchat': ('TeamChat',),
    'UI': ('SciterUIHost',),
    'Update': ('UpdateManager',),
    'WebAPI': ('WebAPI',),
    'async': ('TaskList',),
}
# Files still loose in a module's root, each with why. A loose file not listed fails, and so does a listed file
# that is no longer loose there.
LOOSE_FILES = {
}
# Folders whose sources make the concrete controllers of other modules, each with why; the composition root makes them
# too. Their includes of concrete controller headers pass.
MAKERS = {
    'client/src/Application/Controllers': 'the controller set makes and initialises every top-level controller',
    'client/src/Application/Startup': 'the start-up controller starts and stops the controllers in their order',
}
# Concrete controller headers that other modules still include, each with why (mostly: the other module reaches the
# controller through an accessor or a getter of the concrete type). An include of one not listed fails, and so does a
# listed header that no other module includes any more.
BY_ACCESSOR = 'reached through {}, which gives the concrete type'
CONCRETE_INCLUDES = {
    'Analytics/AnalyticsController.h': BY_ACCESSOR.format('Controllers::getAnalytics()'),
    'Contacts/ContactsController.h': BY_ACCESSOR.format('Contacts::getContacts()'),
    'Meeting/Attendee/AttendeeListController.h': BY_ACCESSOR.format('IConference::getAttendeeList()'),
    'Meeting/Attendee/AttendeeManager.h':
        BY_ACCESSOR.format('Meeting::Attendee::getAttendeeManager() and the conference'),
    'Meeting/Attendee/ConferenceLobbyController.h': BY_ACCESSOR.format('IConference::getConferenceLobby()'),
    'Meeting/Attendee/DialOutAttendeeManager.h':
        'the lobby header keeps the dial-out entries, a record of the concrete manager',
    'Meeting/Attendee/RoomsController.h': BY_ACCESSOR.format('Meeting::Attendee::getRooms() and the conference'),
    'Meeting/Broadcaster/BroadcasterController.h': BY_ACCESSOR.format('IMeetingController::getBroadcasterController()'),
    'Meeting/Director/DirectorController.h':
        "the director's base, every method virtual with a body that does nothing "
        '(DirectorControllerLinux is the concrete one)',
    'Desktop/ShortcutsController.h': BY_ACCESSOR.format('Shortcuts::getShortcuts()'),
    'ReportIssue/ReportIssueController.h': BY_ACCESSOR.format('Tools::getReportIssueController()'),
    'Screen/ScreenController.h': BY_ACCESSOR.format('Screen::getScreen()'),
    'Settings/SettingsController.h': BY_ACCESSOR.format('Settings::getSettingsController()'),
    'TeamchatController/TeamChatController.h':
        "the chat pages' event values are a record of the controller's environment",
    'Update/UpdateManager.h': BY_ACCESSOR.format('Update::getUpdater()'),
    'Video/Addon/VirtualBackgroundController.h': BY_ACCESSOR.format('Video::getVirtualBackgroundController()'),
    'Video/Devices/VideoDevicesController.h': BY_ACCESSOR.format('Video::getVideoDevicesController()'),
    'Video/VideoController.h': BY_ACCESSOR.format('Video::getVideoController() and the conference'),
}
CONCRETE_CLASS = re.compile(r'^[ \t]*(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+(?:Controller|Manager))\b'
                            r'(?:\s+final)?\s*[:{]', re.M)


class Manifest:
    def __init__(self, path):
        self.modules = {}  # name -> (folder, api target)
        self.api_headers = {}  # module -> set of "Module/Header.h"
        self.api_parts = {}  # interface target of one concern -> module
        self.private_headers = {}  # module -> set of "Module/Header.h"
        self.private_targets = {}  # target of the private headers -> module
        self.impls = {}  # target -> module
        self.roots = set()  # root implementation targets
        self.root_files = set()
        self.composition = set()  # the composition root's module
        self.programs = set()
        self.targets = {}  # name -> (type, folder)
        self.include_dirs = {}  # target -> raw entries of its INCLUDE_DIRECTORIES and INTERFACE_INCLUDE_DIRECTORIES
        with open(path) as f:
            for line in f:
                parts = line.split()
                if not parts:
                    continue
                kind = parts[0]
                if kind == 'module':
                    self.modules[parts[1]] = (parts[2], parts[3])
                elif kind == 'api-header':
                    self.api_headers.setdefault(parts[1], set()).add(parts[2])
                elif kind == 'api-part':
                    self.api_parts[parts[2]] = parts[1]
                elif kind == 'private-header':
                    self.private_headers.setdefault(parts[1], set()).add(parts[2])
                elif kind == 'private-api':
                    self.private_targets[parts[2]] = parts[1]
                elif kind in ('impl', 'root'):
                    self.impls[parts[2]] = parts[1]
                    if kind == 'root':
                        self.roots.add(parts[2])
                elif kind == 'composition':
                    self.composition.add(parts[1])
                elif kind == 'root-file':
                    self.root_files.add(parts[1])
                elif kind == 'program':
                    self.programs.add(parts[1])
                elif kind == 'target':
                    self.targets[parts[1]] = (parts[2], parts[3])
                elif kind == 'include-dir':
                    self.include_dirs.setdefault(parts[1], []).append(parts[2].replace('%20', ' '))

    def api_targets(self):
        return {**{api: name for name, (_, api) in self.modules.items()}, **self.api_parts}

    def module_of_file(self, rel):
        best = None
        for name, (folder, _) in self.modules.items():
            if rel.startswith(folder + '/') and (best is None or len(folder) > len(self.modules[best][0])):
                best = name
        return best


def read_graph(path):
    """Returns {target: set(direct link dependencies)} from CMake's graphviz file."""
    labels, edges = {}, {}
    node = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"\\]+)')
    edge = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')
    with open(path) as f:
        for line in f:
            m = node.match(line)
            if m:
                labels[m.group(1)] = m.group(2)
                continue
            m = edge.match(line)
            if m:
                edges.setdefault(m.group(1), set()).add(m.group(2))
    graph = {name: set() for name in labels.values()}
    for a, bs in edges.items():
        graph[labels[a]].update(labels[b] for b in bs)
    return graph


def closure(graph, start):
    seen, stack = set(), [start]
    for _ in range(100000):
        if not stack:
            break
        t = stack.pop()
        for d in graph.get(t, ()):
            if d not in seen:
                seen.add(d)
                stack.append(d)
    return seen


def find_cycle(graph):
    """A cycle of the graph as a list of nodes, or None."""
    state, path = {}, []

    def visit(n, depth):
        if depth > 10000:
            return None
        state[n] = 1
        path.append(n)
        for d in sorted(graph.get(n, ())):
            if state.get(d) == 1:
                return path[path.index(d):] + [d]
            if d not in state:
                found = visit(d, depth + 1)
                if found:
                    return found
        path.pop()
        state[n] = 2
        return None

    for n in sorted(graph):
        if n not in state:
            found = visit(n, 0)
            if found:
                return found
    return None


def source_files(root, folder):
    base = os.path.join(root, folder)
    for dirpath, _, files in os.walk(base):
        for name in sorted(files):
            if name.endswith(SOURCE_EXT):
                full = os.path.join(dirpath, name)
                yield os.path.relpath(full, root), full


def includes(path):
    with open(path, errors='replace') as f:
        return INCLUDE.findall(f.read())


def is_test_source(rel):
    """A source of the tree's tests: in a tests folder or the shared test code, or named as a test."""
    parts = rel.split('/')
    if parts[0] != 'client':
        return False
    return 'tests' in parts[:-1] or rel.startswith('client/testing/') or \
        re.search(r'Tests?\.(cpp|cc|h)$', parts[-1]) is not None


def check(source, manifest, graph):
    errors = []
    # The root's exemption from the include rules is the root's own: a test among its sources would reach every
    # module's implementation through it.
    for rel in sorted(manifest.root_files):
        if is_test_source(rel):
            errors.append(f'{rel}: a test source among the composition root\'s sources; link the targets it tests '
                          f'instead')
    api_of = manifest.api_targets()
    module_names = set(manifest.modules)

    # Includes between application modules, from every module's sources and tests and from the shared test code.
    folders = [folder for folder, _ in manifest.modules.values()] + ['client/testing']
    for folder in sorted(set(folders)):
        if not os.path.isdir(os.path.join(source, folder)):
            continue
        for rel, full in source_files(source, folder):
            own = manifest.module_of_file(rel)
            if rel in manifest.root_files or own in manifest.composition:
                continue
            for inc in includes(full):
                target_module = inc.split('/', 1)[0]
                if target_module not in module_names or target_module == own or '/' not in inc:
                    continue
                if target_module in manifest.composition and not is_test_source(rel):
                    errors.append(f'{rel}: includes {inc} of the composition root, which only tests may include')
                    continue
                if inc not in manifest.api_headers.get(target_module, set()) and \
                        inc not in manifest.private_headers.get(target_module, set()):
                    errors.append(f'{rel}: includes {inc}, an implementation header of module {target_module}')

    # Interface targets depend on interfaces only; implementations reach other modules through interfaces.
    for api, module in sorted(api_of.items()):
        for dep in sorted(graph.get(api, ())):
            if dep in manifest.impls:
                errors.append(f'{api}: the interface of {module} depends on the implementation {dep}')
    for impl, module in sorted(manifest.impls.items()):
        if impl in manifest.roots:
            continue
        for dep in sorted(graph.get(impl, ())):
            if dep in manifest.impls and manifest.impls[dep] != module:
                errors.append(f'{impl}: links {dep}, the implementation of module {manifest.impls[dep]}; '
                              f'link {api_of_module(manifest, manifest.impls[dep])} instead')

    # Cycles in the module graph: the application modules and the libraries, by their links and their own sources'
    # includes.
    errors += check_module_cycles(source, manifest, graph)

    # What ships never links test code.
    for program in sorted(manifest.programs):
        for dep in sorted(closure(graph, program)):
            if TEST_TARGET.search(dep):
                errors.append(f'{program}: links the test backend {dep}')

    errors += check_library_layers(source, manifest, graph)

    # Fuzz targets and benchmarks use public headers only: a target folder's include folder, and those of its
    # backends one level down (testing/include, synthetic/include).
    public_prefixes = set()
    for t, (_, folder) in manifest.targets.items():
        root = os.path.join(source, folder)
        backends = [d + '/include' for d in (os.listdir(root) if os.path.isdir(root) else [])
                    if os.path.isdir(os.path.join(root, d, 'include'))]
        for sub in ['include'] + backends:
            inc_dir = os.path.join(source, folder, sub)
            if os.path.isdir(inc_dir):
                public_prefixes.update(d + '/' for d in os.listdir(inc_dir))
    all_api = set().union(*manifest.api_headers.values(), *manifest.private_headers.values())
    for folder in ('fuzz', 'bench'):
        if not os.path.isdir(os.path.join(source, folder)):
            continue
        for rel, full in source_files(source, folder):
            for inc in includes(full):
                if os.path.exists(os.path.join(os.path.dirname(full), inc)) and '..' not in inc:
                    continue
                if inc in all_api or any(inc.startswith(p) for p in public_prefixes):
                    continue
                errors.append(f'{rel}: includes {inc}, which is not a public header')
    errors += check_target_cycles(manifest, graph)
    errors += check_borrowed_includes(source, manifest)
    errors += check_private_headers(source, manifest, graph)
    errors += check_loose_files(source, manifest)
    errors += check_concrete_controllers(source, manifest)
    return errors


def includes_at(path):
    """[(line number, included name)] of a file's quoted includes."""
    with open(path, errors='replace') as f:
        text = f.read()
    return [(text.count('\n', 0, m.start(1)) + 1, m.group(1)) for m in INCLUDE.finditer(text)]


def is_lib_test_target(target):
    return TEST_TARGET.search(target) is not None or target.endswith('_tests') or '_tests_' in target


def lib_modules(manifest):
    """The libraries' modules: {folder: name}, one per folder of client/libs that holds targets (its tests and test
    backends aside), named by its folder under client/libs."""
    return {folder: folder[len(LIBS):] for t, (_, folder) in manifest.targets.items()
            if folder.startswith(LIBS) and not is_lib_test_target(t)}


def lib_include_prefixes(source, libs):
    """{first folder of an include: library module} from each library's include folders and its backends' (one
    level down, e.g. synthetic/include; a folder there that is a library of its own aside)."""
    prefixes = {}
    for folder, name in sorted(libs.items()):
        root = os.path.join(source, folder)
        subs = ['include'] + sorted(d + '/include' for d in (os.listdir(root) if os.path.isdir(root) else [])
                                    if os.path.isdir(os.path.join(root, d, 'include')) and f'{folder}/{d}' not in libs)
        for sub in subs:
            inc_dir = os.path.join(root, sub)
            if os.path.isdir(inc_dir):
                for d in sorted(os.listdir(inc_dir)):
                    if os.path.isdir(os.path.join(inc_dir, d)):
                        prefixes.setdefault(d, name)
    return prefixes


def module_arrows(source, manifest, graph):
    """{(a, b): why} for every arrow from module a to module b, the composition root aside: a target of a (an
    interface, private or implementation target; a library's target, its tests and test backends aside) that links
    a target of b, or a source of a (tests and test backends aside) that includes a header of b. The why names one
    include that makes the arrow (file:line) where there is one, else one link."""
    owner = dict(manifest.api_targets())
    owner.update(manifest.private_targets)
    owner.update(manifest.impls)
    libs = lib_modules(manifest)
    for t, (_, folder) in manifest.targets.items():
        if folder in libs and not is_lib_test_target(t):
            owner[t] = libs[folder]
    links = {}
    for target, module in sorted(owner.items()):
        if module in manifest.composition:
            continue
        for dep in sorted(graph.get(target, ())):
            other = owner.get(dep)
            if other is not None and other != module and other not in manifest.composition:
                links.setdefault((module, other), f'{target} links {dep}')
    arrows = {}
    names = set(manifest.modules) - manifest.composition
    prefixes = lib_include_prefixes(source, libs)
    folders = {manifest.modules[m][0]: m for m in names}
    folders.update(libs)

    def module_of(rel):
        best = None
        for folder in folders:
            if rel.startswith(folder + '/') and (best is None or len(folder) > len(best)):
                best = folder
        return folders.get(best)

    for folder in sorted(folders):
        module = folders[folder]
        if not os.path.isdir(os.path.join(source, folder)):
            continue
        for rel, full in source_files(source, folder):
            inner = rel[len(folder) + 1:].split('/')
            if is_test_source(rel) or 'testing' in inner[:-1] or rel in manifest.root_files or \
                    module_of(rel) != module:
                continue
            for line, inc in includes_at(full):
                if '/' not in inc:
                    continue
                first = inc.split('/', 1)[0]
                other = first if first in names else prefixes.get(first)
                if other is not None and other != module:
                    arrows.setdefault((module, other), f'{rel}:{line} includes {inc}')
    for arrow, why in links.items():
        arrows.setdefault(arrow, why)
    return arrows


def strong_groups(nodes, edges):
    """The strongly connected groups of the graph, each a sorted list (Tarjan's, iterative)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, it = work[-1]
            advanced = False
            for d in it:
                if d not in index:
                    index[d] = low[d] = counter
                    counter += 1
                    stack.append(d)
                    on_stack.add(d)
                    work.append((d, iter(sorted(edges.get(d, ())))))
                    advanced = True
                    break
                if d in on_stack:
                    low[node] = min(low[node], index[d])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    m = stack.pop()
                    on_stack.discard(m)
                    group.append(m)
                    if m == node:
                        break
                groups.append(sorted(group))
    return groups


def module_graph(source, manifest, graph):
    arrows = module_arrows(source, manifest, graph)
    nodes = (set(manifest.modules) - manifest.composition) | set(lib_modules(manifest).values())
    edges = {n: set() for n in nodes}
    for a, b in arrows:
        edges[a].add(b)
    return nodes, edges, arrows


def shortest_cycle(group, edges):
    """A shortest cycle through the group's first member, as its list of nodes (first repeated at the end)."""
    members = set(group)
    start = group[0]
    came = {start: None}
    queue = [start]
    for node in queue:
        for d in sorted(edges[node] & members):
            if d == start:
                path = [node]
                while came[path[-1]] is not None:
                    path.append(came[path[-1]])
                return list(reversed(path)) + [start]
            if d not in came:
                came[d] = node
                queue.append(d)
    return [start, start]


def check_module_cycles(source, manifest, graph):
    """A cycle between modules: each group of modules that reach each other, with one cycle through it, each arrow
    with the include (or link) that makes it."""
    nodes, edges, arrows = module_graph(source, manifest, graph)
    errors = []
    for group in strong_groups(nodes, edges):
        if len(group) < 2:
            continue
        cycle = shortest_cycle(group, edges)
        steps = '; '.join(f'{a} -> {b}: {arrows[(a, b)]}' for a, b in zip(cycle, cycle[1:]))
        errors.append(f'module dependency cycle: {" -> ".join(cycle)} ({steps}); the modules that reach each other: '
                      f'{", ".join(group)}')
    return errors


def layers(source, manifest, graph):
    """The modules in layers, lowest first: a module's layer is one above the highest it has an arrow to, so no
    two modules of one layer have an arrow between them. Modules that reach each other (a cycle, which the check
    refuses) share one entry, their names joined by ' ~ '."""
    nodes, edges, _ = module_graph(source, manifest, graph)
    group_of = {}
    groups = strong_groups(nodes, edges)
    for group in groups:
        for m in group:
            group_of[m] = ' ~ '.join(group)
    down = {g: set() for g in group_of.values()}
    for a in nodes:
        down[group_of[a]].update(group_of[b] for b in edges[a] if group_of[b] != group_of[a])
    level = {}
    for group in groups:  # Tarjan's gives each group after every group it reaches
        g = ' ~ '.join(group)
        level[g] = 1 + max((level[d] for d in down[g]), default=-1)
    out = [[] for _ in range(1 + max(level.values(), default=-1))]
    for g, n in level.items():
        out[n].append(g)
    return [sorted(row, key=lambda g: (g.split('/')[0] != g, g.lower())) for row in out]


LAYERS_BEGIN = '<!-- The layers below are written by tools/layering.py --write-layers; do not edit them by hand. -->'
LAYERS_END = '<!-- End of the layers. -->'


def render_layers(rows):
    """The layers as docs/modules.md carries them: one numbered line per layer, lowest first."""
    lines = [LAYERS_BEGIN, '']
    for n, row in enumerate(rows):
        lines.append(f'{n}. ' + ', '.join(f'`{g}`' for g in row))
    lines += ['', LAYERS_END]
    return '\n'.join(lines) + '\n'


def doc_layers(text):
    """The span of the generated layers in a document's text, or None where it has none."""
    begin = text.find(LAYERS_BEGIN)
    end = text.find(LAYERS_END, begin if begin >= 0 else 0)
    if begin < 0 or end < 0:
        return None
    return begin, end + len(LAYERS_END) + (1 if text[end + len(LAYERS_END):].startswith('\n') else 0)


def check_doc_layers(doc, rows):
    """The document's generated layers differ from the tree's."""
    with open(doc) as f:
        text = f.read()
    span = doc_layers(text)
    if span is None:
        return [f'{doc}: no generated layers; run tools/layering.py --build <dir> --write-layers']
    if text[span[0]:span[1]] != render_layers(rows):
        return [f'{doc}: its layers are not the tree\'s; run tools/layering.py --build <dir> --write-layers']
    return []


def write_doc_layers(doc, rows):
    with open(doc) as f:
        text = f.read()
    span = doc_layers(text)
    if span is None:
        raise SystemExit(f'layering: {doc} has no place for the layers ({LAYERS_BEGIN} ... {LAYERS_END})')
    with open(doc, 'w') as f:
        f.write(text[:span[0]] + render_layers(rows) + text[span[1]:])


def check_loose_files(source, manifest):
    """A file in a module's root that is neither its interface, its controller nor its CMakeLists.txt, unless
    LOOSE_FILES names it; a named file that is no longer loose there; and a group folder without its
    CMakeLists.txt."""
    errors = []
    loose = set()
    for module, (folder, _) in sorted(manifest.modules.items()):
        root = os.path.join(source, folder)
        if module in manifest.composition or not os.path.isdir(root):
            continue
        headers = manifest.api_headers.get(module, set()) | manifest.private_headers.get(module, set())
        interface = {h.split('/', 1)[1] for h in headers if h.count('/') == 1}
        controllers = CONTROLLER_STEMS.get(module, ())
        for name in sorted(os.listdir(root)):
            path = os.path.join(root, name)
            # A group folder is a build part: its own CMakeLists.txt, unless it only holds folders that have theirs.
            if os.path.isdir(path) and name not in ('tests', 'testing') and \
                    not os.path.isfile(os.path.join(path, 'CMakeLists.txt')) and \
                    any(os.path.isfile(os.path.join(path, f)) for f in os.listdir(path)):
                errors.append(f'{folder}/{name}: a group folder of module {module} without its own CMakeLists.txt')
            if not os.path.isfile(path) or name == 'CMakeLists.txt' or name in interface:
                continue
            stem, ext = os.path.splitext(name)
            if ext == '.h' and re.match(r'I[A-Z]', stem):
                continue
            if ext in ('.h', '.cpp') and (stem.endswith('Controller') or stem in controllers):
                continue
            # The controller's further sources: <Controller><What>.cpp beside <Controller>.h.
            if ext == '.cpp' and any(stem.startswith(h[:-2]) and h[:-2] != stem for h in os.listdir(root)
                                     if h.endswith('.h') and (h[:-2].endswith('Controller') or h[:-2] in controllers)):
                continue
            rel = f'{folder}/{name}'
            loose.add(rel)
            if rel not in LOOSE_FILES:
                errors.append(f'{rel}: a loose file in the root of module {module}, which holds only its interface, '
                              f'its controller and its CMakeLists.txt; move it into a group folder')
    for rel in sorted(set(LOOSE_FILES) - loose):
        if manifest.module_of_file(rel) is not None:
            errors.append(f'{rel} is no longer loose: drop it from LOOSE_FILES')
    return errors

# The libraries' layers, lowest first: each uses only its own and those below it. The shared test code is above
# them all: a library's tests use it, the library and its test backends never do.
LIBRARY_LAYERS = (
    ('client/libs/platform_base', 'a stand-in beneath the engine'),
    ('client/libs/cvn_sdk', 'the engine'),
    ('client/libs/platform', 'a stand-in above the engine'),
)
SHARED_TEST_CODE = 'client/testing'


def header_prefixes(source, folder):
    """The first folders of the include paths that the include folders under folder hold (include/, and a backend's
    testing/include or synthetic/include), tests aside."""
    prefixes = set()
    for dirpath, dirs, _ in os.walk(os.path.join(source, folder)):
        dirs[:] = sorted(d for d in dirs if d != 'tests')
        if os.path.basename(dirpath) == 'include':
            prefixes.update(d + '/' for d in dirs)
            dirs[:] = []
    return prefixes


def in_tests(rel):
    return 'tests' in rel.split('/')[:-1]


def check_library_layers(source, manifest, graph):
    """A library of client/libs (its sources, headers and test backends; its tests aside) that includes a header of a
    layer above its own or of the shared test code, or a library target whose link closure reaches a target of
    one."""
    errors = []
    layer_of_target = {}
    for t, (kind, folder) in manifest.targets.items():
        if kind == 'EXECUTABLE' and t.endswith('_tests'):
            continue
        for i, (layer, _) in enumerate(LIBRARY_LAYERS):
            if folder == layer or folder.startswith(layer + '/'):
                layer_of_target[t] = i
        if folder == SHARED_TEST_CODE or folder.startswith(SHARED_TEST_CODE + '/'):
            layer_of_target[t] = len(LIBRARY_LAYERS)
    prefixes = [header_prefixes(source, layer) for layer, _ in LIBRARY_LAYERS] + \
        [header_prefixes(source, SHARED_TEST_CODE)]
    names = [what for _, what in LIBRARY_LAYERS] + ['the shared test code']

    for i, (layer, what) in enumerate(LIBRARY_LAYERS):
        for rel, full in source_files(source, layer):
            if in_tests(rel):
                continue
            for inc in includes(full):
                above = [j for j in range(i + 1, len(prefixes)) if any(inc.startswith(p) for p in prefixes[j])]
                if above:
                    errors.append(f'{rel}: {what} includes {inc}, a header of {names[above[0]]}')
    for t, i in sorted(layer_of_target.items()):
        if i == len(LIBRARY_LAYERS):
            continue
        for dep in sorted(closure(graph, t)):
            j = layer_of_target.get(dep)
            if j is not None and j > i:
                errors.append(f'{t}: {names[i]} links {dep}, a target of {names[j]}')
    return errors


def concrete_controllers(path):
    """The concrete controllers a header defines: classes named ...Controller or ...Manager that are not I..."""
    try:
        with open(path, errors='replace') as f:
            text = f.read()
    except OSError:
        return []
    return [name for name in CONCRETE_CLASS.findall(text) if not re.match(r'I[A-Z]', name)]


def check_concrete_controllers(source, manifest):
    """A module's source (tests aside) that includes another module's concrete controller header, unless the source
    is a maker's (MAKERS) or CONCRETE_INCLUDES names the header; and a named header that no other module includes."""
    errors = []
    used = set()
    names = set(manifest.modules) - manifest.composition
    found = {}
    for module in sorted(names):
        folder = manifest.modules[module][0]
        if not os.path.isdir(os.path.join(source, folder)):
            continue
        for rel, full in source_files(source, folder):
            if is_test_source(rel) or rel in manifest.root_files or manifest.module_of_file(rel) != module or \
                    any(rel.startswith(m + '/') for m in MAKERS):
                continue
            for inc in includes(full):
                other = inc.split('/', 1)[0]
                if '/' not in inc or other not in names or other == module:
                    continue
                if inc not in found:
                    found[inc] = concrete_controllers(os.path.join(source, manifest.modules[other][0],
                                                                   inc.split('/', 1)[1]))
                if not found[inc]:
                    continue
                used.add(inc)
                if inc not in CONCRETE_INCLUDES:
                    errors.append(f'{rel}: includes {inc}, the concrete controller {", ".join(found[inc])} of '
                                  f'module {other}; include its interface (I*.h) instead')
    for inc in sorted(set(CONCRETE_INCLUDES) - used):
        if inc.split('/', 1)[0] not in manifest.modules:
            continue
        errors.append(f'{inc} is no longer included by another module: drop it from CONCRETE_INCLUDES')
    return errors


def check_target_cycles(manifest, graph):
    """A link cycle between targets of the tree, whichever part they belong to."""
    known = set(manifest.targets)
    # CMake's graph shows some test executables depending on themselves; a target is not a cycle on its own.
    targets_graph = {t: {d for d in graph.get(t, ()) if d in known and d != t} for t in known}
    cycle = find_cycle(targets_graph)
    return ['target dependency cycle: ' + ' -> '.join(cycle)] if cycle else []


BORROWED_PROPERTY = re.compile(r'\$<TARGET_PROPERTY:([^,>]+),(INTERFACE_)?INCLUDE_DIRECTORIES>')
GENEX_WRAPPER = re.compile(r'^\$<(?:BUILD_INTERFACE|BUILD_LOCAL_INTERFACE|\$<[^>]*>):(.*)>$')


def folder_owner(manifest, rel):
    """The folder of the targets whose folder holds rel most closely, or None when no target's does."""
    best = None
    for _, folder in manifest.targets.values():
        if folder == '.':
            continue
        if (rel == folder or rel.startswith(folder + '/')) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check_borrowed_includes(source, manifest):
    """Each target's include folders are its own: a folder in another target's folder, or another target's
    include-directory property, is borrowed; link that target instead. Folders outside the source tree (the build
    tree's generated and staging folders) belong to whoever made them."""
    errors = []
    source = os.path.abspath(source)
    for t in sorted(manifest.include_dirs):
        if t not in manifest.targets:
            continue
        own = manifest.targets[t][1]
        for entry in manifest.include_dirs[t]:
            m = BORROWED_PROPERTY.search(entry)
            if m:
                errors.append(f'{t}: borrows the include folders of {m.group(1)} through its property; link it')
                continue
            path = entry
            for _ in range(10):
                w = GENEX_WRAPPER.match(path)
                if not w:
                    break
                path = w.group(1)
            if '$<' in path:
                continue
            if os.path.isabs(path):
                if not (path == source or path.startswith(source + os.sep)):
                    continue
                path = os.path.relpath(path, source)
            rel = os.path.normpath(path)
            owner = folder_owner(manifest, rel)
            if owner is not None and owner != own:
                errors.append(f'{t}: borrows the include folder {rel} of the targets in {owner}; link a target '
                              f'there that offers it')
    return errors


def check_private_headers(source, manifest, graph):
    """A module's private headers: included by the module itself, the root, fuzz and bench only, never by an
    interface header of the module; its private target linked by its own implementations only."""
    errors = []
    private_of = {h: m for m, hs in manifest.private_headers.items() for h in hs}
    interface_files = {os.path.join(manifest.modules[m][0], h.split('/', 1)[1])
                       for m, hs in manifest.api_headers.items() if m in manifest.modules for h in hs}
    folders = [folder for folder, _ in manifest.modules.values()] + ['client/testing']
    for folder in sorted(set(folders)):
        if not os.path.isdir(os.path.join(source, folder)):
            continue
        for rel, full in source_files(source, folder):
            own = None if folder == 'client/testing' else manifest.module_of_file(rel)
            if rel in manifest.root_files or own in manifest.composition:
                continue
            for inc in includes(full):
                module = private_of.get(inc)
                if module is None:
                    continue
                if module != own:
                    errors.append(f'{rel}: includes {inc}, a private header of module {module}')
                elif rel in interface_files:
                    errors.append(f'{rel}: an interface header of {module} includes its private header {inc}')
    for target, deps in sorted(graph.items()):
        folder = manifest.targets.get(target, ('', ''))[1]
        for dep in sorted(deps & set(manifest.private_targets)):
            module = manifest.private_targets[dep]
            if manifest.impls.get(target) == module or target in manifest.roots or \
                    target == dep + '_verify_interface_header_sets' or \
                    folder.split('/', 1)[0] in ('fuzz', 'bench'):
                continue
            errors.append(f'{target}: links {dep}, the private headers of module {module}')
    return errors


def api_of_module(manifest, module):
    return manifest.modules[module][1]


def main():
    parser = argparse.ArgumentParser(
        description='Checks the module layering of a configured build tree. Among its rules: a module\'s source '
                    '(tests aside) includes no concrete controller header of another module, a header defining a '
                    'class named ...Controller or ...Manager that does not start with I and a capital letter; only '
                    'the composition root and the makers of the controllers (MAKERS) may.')
    parser.add_argument('--build', required=True)
    parser.add_argument('--source', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--graph', help='graphviz file of the tree; made with cmake --graphviz when absent')
    parser.add_argument('--layers', action='store_true', help='print the modules in layers, lowest first')
    parser.add_argument('--doc', help='the document that carries the layers (default: docs/modules.md of the source)')
    parser.add_argument('--write-layers', action='store_true', help='write the layers into the document')
    args = parser.parse_args()
    if args.graph:
        graph = read_graph(args.graph)
    else:
        with tempfile.TemporaryDirectory() as tmp:
            dot = os.path.join(tmp, 'graph.dot')
            # Only the whole graph: the per-target files are named after each node's text, and the root's link group
            # is one node whose text outgrows a file name.
            with open(os.path.join(args.build, 'CMakeGraphVizOptions.cmake'), 'w') as options:
                options.write('set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n')
            subprocess.run(['cmake', f'--graphviz={dot}', '-S', args.source, '-B', args.build],
                           check=True, stdout=subprocess.DEVNULL)
            graph = read_graph(dot)
    # After the graph: making it configures the tree again, which writes the manifest anew.
    manifest = Manifest(os.path.join(args.build, 'layering', 'modules.txt'))
    rows = layers(args.source, manifest, graph)
    doc = args.doc or os.path.join(args.source, 'docs', 'modules.md')
    if args.layers:
        print(render_layers(rows), end='')
    if args.write_layers:
        write_doc_layers(doc, rows)
    errors = check(args.source, manifest, graph) + check_doc_layers(doc, rows)
    for e in errors:
        print(f'layering: {e}')
    if errors:
        print(f'layering: {len(errors)} violation(s)')
        return 1
    print(f'layering: {len(manifest.modules)} modules, {len(manifest.impls)} implementation targets, {len(rows)} '
          f'layers: clean')
    return 0


if __name__ == '__main__':
    sys.exit(main())
