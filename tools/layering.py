#!/usr/bin/env python3
"""Checks the module layering of a configured build tree.

Fails on: an include of another application module's implementation header (only the composition root may), an
interface target (_api) that depends on an implementation, an implementation that links another module's
implementation, a dependency cycle between modules, a test backend in the program's link closure, a stand-in
beneath the engine that includes or links the engine, fuzz or bench code that reaches a header of no public list,
a module's private header reached from outside the module (only the module, the composition root, fuzz and bench
may include it; only the module's implementations link its private target), a link cycle between any targets of
the tree (engine, platform, application, testing), and a target whose include folders borrow another target's (a
folder inside another target's, or another target's include-directory property), and a test source among the
composition root's sources (a test links the targets it tests and includes their interface headers; only the root
may see every module's implementation), a pair of modules that depend on each other (MUTUAL_PAIRS names the
few left, each with its reason), a file in a module's root beyond its interface, its controller and its
CMakeLists.txt (LOOSE_FILES names those left), a group folder of a module without its own CMakeLists.txt, and a
module's source that includes another module's concrete controller header.

A concrete controller header is a header that defines a class or struct whose name ends in Controller or Manager
and does not start with I and a capital letter (IRoomsController is an interface, RoomsController is not). Another
module includes the interface instead; tests (they make what they test with), the composition root and the
application's controller set (MAKERS: they make, start and stop the controllers) may include the concrete one.
CONCRETE_INCLUDES names the headers still included so, each with why.

The composition root's module (client/src/Composition, marked ROOT in its CMakeLists.txt) holds the program's entry,
the composition and every module's wiring with its test: its files may include every module's headers, its targets
link every module's private headers, and no other module's sources include it. The graph of the other modules is
drawn from the interface targets' links, the implementation targets' links and the includes of the modules' own
sources (tests aside: a test links what it tests); two modules with an arrow each way are a mutual pair.

Inputs: the manifest that cmake/CvnModules.cmake writes (<build>/layering/modules.txt) and CMake's graphviz output
of the same tree. Usage: layering.py --build <dir> [--source <dir>] [--graph <dot>].
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_EXT = ('.h', '.hpp', '.cpp', '.cc', '.c')
TEST_TARGET = re.compile(r'(^|_)testing($|_)|^GTest::|^gtest|^gmock')
# Stand-ins the design puts beneath the engine, whether or not an engine target links them yet.
DECLARED_BENEATH = {'cvn_platform_crypto', 'cvn_platform_tls', 'cvn_platform_mainloop'}
# Pairs of modules that still depend on each other, each with why it is not broken yet. A pair not listed fails, and
# so does a listed pair that no longer depends both ways.
MUTUAL_PAIRS = {
}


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
    'Notifications/NotificationController.h': BY_ACCESSOR.format('Notifications::getNotifications()'),
    'Platform/Shortcuts/ShortcutsController.h': BY_ACCESSOR.format('Shortcuts::getShortcuts()'),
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

    # Cycles between modules, through their interfaces.
    module_graph = {m: set() for m in module_names}
    for api, module in api_of.items():
        for dep in graph.get(api, ()):
            if dep in api_of and api_of[dep] != module:
                module_graph[module].add(api_of[dep])
    cycle = find_cycle(module_graph)
    if cycle:
        errors.append('module dependency cycle: ' + ' -> '.join(cycle))
    errors += check_mutual_pairs(source, manifest, graph)

    # What ships never links test code.
    for program in sorted(manifest.programs):
        for dep in sorted(closure(graph, program)):
            if TEST_TARGET.search(dep):
                errors.append(f'{program}: links the test backend {dep}')

    # Stand-ins that the engine is built on never include or link the engine.
    engine = {t for t, (_, folder) in manifest.targets.items() if folder.startswith('client/libs/cvn_sdk/')}
    standins = {t for t, (_, folder) in manifest.targets.items() if folder.startswith('client/libs/platform/')}
    beneath = {s for s in standins if s in DECLARED_BENEATH or any(s in graph.get(e, ()) for e in engine)}
    engine_prefixes = set()
    for t in engine:
        inc_dir = os.path.join(source, manifest.targets[t][1], 'include')
        if os.path.isdir(inc_dir):
            engine_prefixes.update(d + '/' for d in os.listdir(inc_dir))
    for s in sorted(beneath):
        for dep in sorted(closure(graph, s) & engine):
            errors.append(f'{s}: a stand-in beneath the engine links the engine target {dep}')
        for rel, full in source_files(source, manifest.targets[s][1]):
            for inc in includes(full):
                if any(inc.startswith(p) for p in engine_prefixes):
                    errors.append(f'{rel}: a stand-in beneath the engine includes {inc}')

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


def module_arrows(source, manifest, graph):
    """{(a, b): why} for every arrow from module a to module b other than the composition root's: an interface or
    implementation target of a that links an interface, private or implementation target of b, or a source of a
    (tests aside) that includes a header of b."""
    owner = dict(manifest.api_targets())
    owner.update(manifest.private_targets)
    owner.update(manifest.impls)
    arrows = {}
    for target, module in sorted(owner.items()):
        if module in manifest.composition:
            continue
        for dep in sorted(graph.get(target, ())):
            other = owner.get(dep)
            if other is not None and other != module and other not in manifest.composition:
                arrows.setdefault((module, other), f'{target} links {dep}')
    names = set(manifest.modules) - manifest.composition
    for module in sorted(names):
        folder = manifest.modules[module][0]
        if not os.path.isdir(os.path.join(source, folder)):
            continue
        for rel, full in source_files(source, folder):
            if is_test_source(rel) or rel in manifest.root_files or manifest.module_of_file(rel) != module:
                continue
            for inc in includes(full):
                other = inc.split('/', 1)[0]
                if '/' in inc and other in names and other != module:
                    arrows.setdefault((module, other), f'{rel} includes {inc}')
    return arrows


def check_mutual_pairs(source, manifest, graph):
    """Two modules that depend on each other, unless MUTUAL_PAIRS names them; and a named pair that no longer
    does."""
    arrows = module_arrows(source, manifest, graph)
    errors = []
    mutual = set()
    for (a, b), why in sorted(arrows.items()):
        if a < b and (b, a) in arrows:
            mutual.add((a, b))
            if (a, b) not in MUTUAL_PAIRS:
                errors.append(f'modules {a} and {b} depend on each other: {why}; {arrows[(b, a)]}')
    for a, b in sorted(set(MUTUAL_PAIRS) - mutual):
        if a in manifest.modules and b in manifest.modules:
            errors.append(f'modules {a} and {b} no longer depend on each other: drop them from MUTUAL_PAIRS')
    return errors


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
    errors = check(args.source, manifest, graph)
    for e in errors:
        print(f'layering: {e}')
    if errors:
        print(f'layering: {len(errors)} violation(s)')
        return 1
    print(f'layering: {len(manifest.modules)} modules, {len(manifest.impls)} implementation targets: clean')
    return 0


if __name__ == '__main__':
    sys.exit(main())
