#!/usr/bin/env python3
"""Checks that the program's composition installs every process-wide hook of program code.

A hook is found from the code itself, in the program's sources (client/src beside the composition root, and
client/libs, tests and test backends aside):
- a free function or static member function declared in a header whose name installs something: set...Source,
  set...Factory, install..., register...;
- any other free function or static member function declared in a header whose definition stores into a static of
  its file or class that holds a std::function or a pointer;
- a namespace-scope or static data member declared in a header that holds a std::function or a pointer, and a
  function declared in a header that hands out such a static by reference (the caller assigns it).

Each hook is named by its qualified name (Namespace::Class::name). It passes when the composition root's program
sources (client/src/Composition, tests aside) reach it by name and a composition or wiring test checks it by its
effect with its qualified name beside the check (a `ComposedHook` row's name, or the line above an environment
member's check); when its module gives the static a value of its own (the program's default); or when
LEFT_TO_TESTS names it with why compose leaves it. NOT_YET_BY_EFFECT names the hooks compose installs whose check by
effect is still to be written: they pass only while compose reaches them. A hook that passes no way fails by name,
and so does a listed one that no longer exists or is checked by its effect now.

Limits: a static record of functions (a struct of std::function members) is found through the function that stores
it, not as a member of its own.

Usage: hooks.py [--source <dir>] [--list]
"""

import argparse
import os
import re
import sys

PROGRAM_ROOTS = ('client/src', 'client/libs')
ROOT = 'client/src/Composition'
ROOT_TESTS = 'client/src/Composition/tests'
HEADER_EXT = ('.h', '.hpp')
SOURCE_EXT = ('.cpp', '.cc')

# Hooks the program's compose does not install, each with why it is left to its own library or to a test.
_OWN_LIBRARY = 'installed by its own library on the program\'s path, not by compose: '
LEFT_TO_TESTS = {
    'ASIO::installedTimerQueue': 'a lookup of the timer queue installed on an io context, not an installer',
    'CrashReporter::StartCrashHandler': _OWN_LIBRARY + 'the crash reporter\'s start, from the application\'s start',
    'cvn::crash::installCrashHandlers': _OWN_LIBRARY + 'CrashReporter::StartCrashHandler',
    'DP::Session::setCacheFlusher': _OWN_LIBRARY + 'the session manager, while it lives',
    'Protocols::AppDebug::installTransport': _OWN_LIBRARY + 'the debug console and the VoIP service',
    'Protocols::AppDebugPlugins::setTransport': _OWN_LIBRARY + 'AppDebug::installTransport',
    'Utils::registerStaticObject': _OWN_LIBRARY + 'each engine singleton\'s definition',
    'VZDesktopCaptureThread::setGlobalCaptureThread': _OWN_LIBRARY + 'the meeting client\'s capture proxies',
    'mediakit::Thread::WrapCurrentThread': _OWN_LIBRARY + 'the media engines\' threads as they start',
    'mediakit::VideoCaptureFactory::SetCaptureModuleMaker': _OWN_LIBRARY + 'the camera backend',
    'mediakit::VideoCaptureFactory::SetDeviceInfoMaker': _OWN_LIBRARY + 'the camera backend',
    'vz::ViE::Factory::setPlatformCaptureEngine': _OWN_LIBRARY + 'the video engine, from the engine it confirmed',
    'vz::VoE::Tracer::setLevel': _OWN_LIBRARY + 'the voice engine, from its trace switch',
    'vz::vzcRunCommand': 'the codec\'s debug command, run by its debug plug-in; it stores only the last answer',
    'sciter::debug_output::instance': 'the kit\'s debug sink, set by the debug_output object a test makes',
}

# Hooks compose installs whose check by their effect is still to be written, each with where compose installs it and
# what a check by effect needs that the composition tests do not have yet. The check still fails when compose stops
# installing one; a row in a composition or wiring test under the hook's name takes it off this list.
NOT_YET_BY_EFFECT = {
    'Controllers::ChatGenerator::setThumbnails': 'TeamChatWiring, with the team chat; reached only by a generated '
                                                 'message with a picture, from a signed-in team chat client',
    'Meeting::Attendee::setAttendeeStage': 'MeetingWiring; reached only by an attendee\'s presenter commands in a '
                                           'conference that has a screen-sharing controller',
    'Meeting::setRemoteControlBehaviourLookup': 'MeetingWiringSharing; reached only by a page\'s remote-control '
                                                'behaviour while a screen share has a director',
    'Meeting::setVideoCallDefaults': 'MeetingWiring; the controller keeps the defaults private, they are reached only '
                                     'by the camera\'s start in a meeting',
    'Meeting::setWhiteboardBehaviourLookup': 'MeetingWiringSharing; reached only by a page\'s whiteboard behaviour '
                                             'while a screen share has a whiteboard',
    'RemoteFile::setChatReleasePool': 'Composition; reached only by a chat thumbnail that loaded its picture in a '
                                      'team chat',
    'Team::ChatUtils::setNameSources': 'TeamChatWiring, with the team chat; each source needs its part live (the team '
                                       'client\'s users, a meeting\'s attendees, the signed-in account, the phone)',
    'Video::setVideoControllerDefaults': 'VideoWiring; the controller keeps the defaults private, they are reached only '
                                         'by layout changes in a meeting with the UI host',
    'sciter::application::set_argv': 'Main, from the program\'s arguments: the composition tests do not run main()',
    'sciter::registerWindowBehaviours': 'UIWindowsWiring; its effect needs the page kit on a display: the program '
                                        'windows\' page test composes the program and sees the main page\'s window '
                                        'reported through it',
}

INSTALLER = re.compile(r'^(set\w*(Source|Factory)|install\w*|register\w*)$')
HOLDS = re.compile(r'std::function\s*<|boost::function\s*<|std::(shared|weak|unique)_ptr\s*<|\*')
KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'decltype', 'alignof', 'static_assert', 'catch',
            'operator', 'noexcept', 'throw', 'requires', 'alignas', 'new', 'delete'}


def is_test(rel):
    parts = rel.split('/')
    return any(p in ('tests', 'testing', 'test') or p.endswith('_testing') or p.endswith('Testing') for p in parts) \
        or os.path.basename(rel).endswith(('Testing.h', 'Testing.cpp', 'ForTesting.h'))


def strip(text):
    """The text with comments, string and character literals and preprocessor lines blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r'[^\n]', '', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + c)
            i = j + 1
        elif c == '#' and (i == 0 or text[i - 1] == '\n' or text[:i].rstrip(' \t').endswith('\n')):
            j = i
            while True:
                k = text.find('\n', j)
                if k < 0:
                    j = n
                    break
                if text[k - 1] == '\\':
                    j = k + 1
                    continue
                j = k
                break
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def drop_templates(text):
    """Text with template argument lists removed, innermost first."""
    previous = None
    while previous != text:
        previous = text
        text = re.sub(r'<[^<>;{}]*>', '', text)
    return text


def scopes(text):
    """Yields (kind, qualifier, head, body) for each declaration at namespace or class scope.

    kind is 'namespace' or 'class' (the scope the declaration is in), qualifier the enclosing names joined by ::,
    head the declaration text and body the text of a function body that follows (None for a declaration ending in
    ';')."""
    stack = []  # (kind, name)
    head = []
    depth_paren = 0
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '(':
            depth_paren += 1
        elif c == ')':
            depth_paren -= 1
        if c == '{' and depth_paren <= 0:
            h = access_label(stack, ''.join(head).strip())
            hd = drop_templates(h)
            m_ns = re.match(r'^(inline\s+)?namespace\b\s*([\w:]*)\s*$', hd)
            m_cls = re.match(r'^(template\s*)?(class|struct|union)\b(\s+\[\[[^\]]*\]\])?\s*(\w+)?[^(]*$', hd)
            if m_ns:
                stack.append(('namespace', m_ns.group(2), 'public'))
                head = []
            elif re.match(r'^extern\s*$', hd):
                stack.append(('namespace', '', 'public'))
                head = []
            elif m_cls and not re.search(r'=', hd):
                stack.append(('class', m_cls.group(4) or '', 'private' if m_cls.group(2) == 'class' else 'public'))
                head = []
            elif re.search(r'\benum\b', hd) or '(' not in hd or re.search(r'=\s*$', hd):
                # An enum, an initializer or a block: skip it whole, keep it in the head.
                j = match_brace(text, i)
                head.append(text[i:j])
                i = j
                continue
            else:
                j = match_brace(text, i)
                if all(e[0] in ('namespace', 'class') for e in stack):
                    yield stack_kind(stack), qual(stack), h, text[i + 1:j - 1], access(stack)
                head = []
                i = j
                continue
        elif c == '}' and depth_paren <= 0:
            if stack:
                stack.pop()
            head = []
        elif c == ';' and depth_paren <= 0:
            h = access_label(stack, ''.join(head).strip())
            if h and all(e[0] in ('namespace', 'class') for e in stack):
                yield stack_kind(stack), qual(stack), h, None, access(stack)
            head = []
        else:
            head.append(c)
        i += 1


def access_label(stack, head):
    """The head without its leading access labels, which set the access of the class on top of the stack."""
    while True:
        m = re.match(r'^(public|private|protected)\s*:(?!:)', head)
        if not m:
            return head
        if stack and stack[-1][0] == 'class':
            stack[-1] = (stack[-1][0], stack[-1][1], m.group(1))
        head = head[m.end():].strip()


def access(stack):
    return stack[-1][2] if stack else 'public'


def match_brace(text, i):
    depth = 0
    n = len(text)
    while i < n:
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


def stack_kind(stack):
    return stack[-1][0] if stack else 'namespace'


def qual(stack):
    return '::'.join(e[1] for e in stack if e[1])


def function_name(head):
    """The declared function's (possibly qualified) name, or None when the head declares no function."""
    h = drop_templates(head)
    h = re.sub(r'\[\[[^\]]*\]\]', '', h)
    m = re.search(r'((?:\w+::)*~?\w+)\s*\(', h)
    if not m or m.group(1).split('::')[-1] in KEYWORDS:
        return None
    before = h[:m.start()]
    if '=' in before or '(' in before:
        return None
    return m.group(1)


def variable_name(head):
    """The declared variable's name when the head declares one that holds a std::function or a pointer."""
    if '(' in drop_templates(head).split('=')[0] and 'std::function' not in head and 'boost::function' not in head:
        return None
    decl = head.split('=')[0].strip()
    if re.match(r'^(using|typedef|friend|template|class|struct|enum|namespace)\b', decl):
        return None
    flat = drop_templates(decl)
    m = re.search(r'(\w+)\s*(\[[^\]]*\])?\s*$', flat)
    if not m or m.group(1) in KEYWORDS:
        return None
    type_text = decl[:decl.rfind(m.group(1))]
    if not HOLDS.search(type_text) or '&' in drop_templates(type_text).replace('&&', ''):
        return None
    return m.group(1)


PLAIN_PARAM = re.compile(r'^(const\s+)?(bool|char|short|int|long|unsigned|signed|float|double|size_t|u?int\d+_t|'
                         r'std::string|std::string_view|std::chrono::\w+|std::filesystem::path)(\s+(int|long|char))*'
                         r'\s*&?\s*\w*\s*(=.*)?$')


def parameters(head):
    """The parameter texts of a function head."""
    name = function_name(head)
    start = head.find('(', head.find(name.split('::')[-1]))
    depth, params, cur = 0, [], ''
    for ch in head[start:]:
        if ch in '(<':
            depth += 1
            if depth == 1 and ch == '(':
                continue
        elif ch in ')>':
            depth -= 1
            if depth == 0:
                break
        if ch == ',' and depth == 1:
            params.append(cur.strip())
            cur = ''
            continue
        cur += ch
    if cur.strip() and cur.strip() != 'void':
        params.append(cur.strip())
    return params


def takes_a_hook(head):
    """A function head with a parameter that can carry a function, a pointer or a record of them: anything but
    plain numbers, flags and texts."""
    return any(not PLAIN_PARAM.match(p) for p in parameters(head))


def returns_static_reference(head):
    """A function head whose return type is a non-const reference to a std::function or a pointer."""
    name = function_name(head)
    if not name:
        return False
    ret = head[:head.find(name)]
    return bool(re.search(r'(std::function\s*<.*>|boost::function\s*<.*>|std::(shared|weak|unique)_ptr\s*<.*>|\*)\s*&\s*$',
                          ret.strip() + ' ')) and not re.search(r'\bconst\b', ret)


def walk(source, roots, want):
    for top in roots:
        for folder, dirs, files in os.walk(os.path.join(source, top)):
            dirs[:] = sorted(d for d in dirs if d not in ('node_modules', 'build') and not d.startswith('.'))
            for name in sorted(files):
                if name.endswith(want):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, source).replace(os.sep, '/'), path


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def program_file(rel):
    return not is_test(rel) and not rel.startswith(ROOT + '/')


def find_hooks(source):
    """The hooks of program code: {qualified name: (file, why)}."""
    hooks = {}
    declared = {}  # unqualified function name -> [(qualified, file)] of header-declared free or static functions
    members = set()  # the qualified names of those that are static members
    for rel, path in walk(source, PROGRAM_ROOTS, HEADER_EXT):
        if not program_file(rel):
            continue
        for kind, where, head, body, acc in scopes(strip(read(path))):
            if acc != 'public':
                continue
            is_static = re.match(r'^(\w+\s+)*static\b', head) is not None
            name = function_name(head)
            if name:
                if '::' in name or (kind == 'class' and not is_static) or re.search(r'\bfriend\b', head):
                    continue
                if re.search(r'\)\s*(const\s*)?(override|final)?\s*=\s*(0|delete|default)\s*$', head):
                    continue
                qualified = (where + '::' if where else '') + name
                declared.setdefault(name, []).append((qualified, rel))
                if kind == 'class':
                    members.add(qualified)
                member = kind == 'class'
                if INSTALLER.match(name):
                    hooks[qualified] = (rel, 'installs by its name', member)
                elif returns_static_reference(head) and body is None or (body and returns_static_reference(head)
                                                                          and re.search(r'\bstatic\b', body)):
                    hooks[qualified] = (rel, 'hands out a static by reference', member)
                continue
            if kind == 'class' and not re.match(r'^(\w+\s+)*(static|inline\s+static)\b', head):
                continue
            if re.search(r'\b(constexpr|const\s+\w+\s*\*\s*const|using|typedef|friend)\b', head) or \
                    re.search(r'\bconst\s*$', head.split('=')[0].strip().rsplit(' ', 1)[0]):
                continue
            var = variable_name(head)
            # s_/t_/c_ members are a class's own instance or counters, which the class itself sets.
            if var and re.match(r'^[stc]_', var):
                continue
            if var and (kind == 'class' or re.match(r'^(\w+\s+)*(extern|inline)\b', head)):
                hooks[(where + '::' if where else '') + var] = (rel, 'a static that holds a function or pointer',
                                                                kind == 'class')
    # Definitions in sources that store into a static of their file.
    for rel, path in walk(source, PROGRAM_ROOTS, SOURCE_EXT):
        if not program_file(rel):
            continue
        text = strip(read(path))
        holders = static_holders(text)
        if not holders:
            continue
        for kind, where, head, body, _ in scopes(text):
            if body is None:
                continue
            name = function_name(head)
            if not name:
                continue
            short = name.split('::')[-1]
            candidates = declared.get(short, [])
            if not candidates:
                continue
            scope_names = [p for p in (where.split('::') if where else []) + name.split('::')[:-1] if p]
            qualified = None
            for q, _ in candidates:
                qp = q.split('::')[:-1]
                if [p for p in qp if p] == scope_names[-len(qp):] if qp else not [s for s in scope_names if s]:
                    qualified = q
            if qualified is None:
                continue
            if qualified.split('::')[-1].endswith('ForTesting'):
                continue
            if qualified not in hooks and takes_a_hook(head) and stores_static(body, holders):
                hooks[qualified] = (rel, 'stores into a static', qualified in members)
    return hooks


def module_defaults(source, hooks):
    """The hooks held in a static whose definition gives it a value: the module's default, which reaches the
    program's own object until a test puts another in its place."""
    defaults = set()
    wanted = {}
    for name, (_, why, member) in hooks.items():
        if why.startswith('a static'):
            parts = name.split('::')
            wanted[name] = '::'.join(parts[-2:]) if member else parts[-1]
    if not wanted:
        return defaults
    for rel, path in walk(source, PROGRAM_ROOTS, SOURCE_EXT):
        if not program_file(rel):
            continue
        text = strip(read(path))
        for name, spelled in wanted.items():
            m = re.search(r'\b' + re.escape(spelled) + r'\s*(=|\{)\s*([^;]*)', text)
            if m and m.group(2).strip() not in ('', 'nullptr', '{}', '}') and not m.group(2).startswith('}'):
                defaults.add(name)
    return defaults


def static_holders(text):
    """Names in a source that keep state for the process: non-constant variables at namespace scope (static data
    members defined here among them), and accessors that hand out a function-local static by reference."""
    holders = set()
    for kind, where, head, body, _ in scopes(text):
        if body is None:
            if kind != 'namespace' or re.search(r'\b(constexpr|using|typedef|extern|friend|template|return)\b', head):
                continue
            decl = head.split('=')[0]
            if re.match(r'^\s*(static\s+)?(inline\s+)?const\b', decl) or function_name(head):
                continue
            m = re.search(r'(\w+)\s*(\[[^\]]*\])?\s*(\{.*\})?\s*$', drop_templates(decl))
            if m and m.group(1) not in KEYWORDS and len(decl.split()) >= 2:
                holders.add(m.group(1))
            continue
        name = function_name(head)
        if name and re.search(r'&\s*$', drop_templates(head[:head.find(name)]).strip()) and \
                re.search(r'(^|[;{}])\s*static\s+(?!const)', body):
            holders.add(name.split('::')[-1])
    return holders


def stores_static(body, holders):
    for h in holders:
        if re.search(r'\b' + re.escape(h) + r'\s*(\(\s*\))?\s*(=[^=]|\.(store|swap|reset|push_back|insert|emplace\w*)'
                     r'\s*\(|(\.|->)\w+\s*=[^=])', body):
            return True
    return False


def root_text(source):
    program, tests = [], []
    for rel, path in walk(source, (ROOT,), HEADER_EXT + SOURCE_EXT):
        (tests if rel.startswith(ROOT_TESTS + '/') else program).append(read(path))
    return '\n'.join(program), '\n'.join(tests)


def reaches(program, name, member):
    """Whether the root's program sources name the hook: a member by its class, a free function by a call or an
    assignment, a variable by its name."""
    parts = name.split('::')
    spelled = '::'.join(parts[-2:]) if member and len(parts) > 1 else parts[-1]
    return re.search(r'\b' + re.escape(spelled) + r'\b', program) is not None


def check(source, hooks=None):
    """The failures as 'name (file, why): what is missing' strings."""
    if hooks is None:
        hooks = find_hooks(source)
    program, tests = root_text(source)
    program = strip(program)
    defaults = module_defaults(source, hooks)
    errors = []
    for name in sorted(hooks):
        if name in LEFT_TO_TESTS or name in defaults:
            continue
        rel, why, member = hooks[name]
        reached = reaches(program, name, member)
        checked = name in tests
        if reached and (checked or name in NOT_YET_BY_EFFECT):
            continue
        missing = []
        if not reached:
            missing.append('the program\'s compose does not install it')
        if not checked:
            missing.append('no composition or wiring test checks it by its effect under this name')
        errors.append('%s (%s, %s): %s' % (name, rel, why, '; '.join(missing)))
    for name in sorted(set(LEFT_TO_TESTS) - set(hooks)):
        errors.append('%s: left to tests but no such hook' % name)
    for name in sorted(set(NOT_YET_BY_EFFECT) - set(hooks)):
        errors.append('%s: waits for a check by its effect but no such hook' % name)
    for name in sorted(set(NOT_YET_BY_EFFECT) & set(LEFT_TO_TESTS)):
        errors.append('%s: both left to tests and waiting for a check by its effect' % name)
    for name in sorted(n for n in NOT_YET_BY_EFFECT if n in hooks and n in tests):
        errors.append('%s: checked by its effect now; take it off NOT_YET_BY_EFFECT' % name)
    for name in sorted(set(LEFT_TO_TESTS) & defaults):
        errors.append('%s: left to tests but its module gives it a default' % name)
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--source', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('--list', action='store_true', help='print every hook found and why')
    args = parser.parse_args()
    hooks = find_hooks(args.source)
    if args.list:
        for name in sorted(hooks):
            print('%s\t%s\t%s' % (name, hooks[name][0], hooks[name][1]))
        return 0
    errors = check(args.source, hooks)
    for e in errors:
        print('hooks: ' + e, file=sys.stderr)
    if errors:
        print('hooks: %d of %d process-wide hooks are not installed by compose and checked' % (len(errors), len(hooks)),
              file=sys.stderr)
        return 1
    print('hooks: %d process-wide hooks: each installed by compose and checked by its effect, or left to tests; %d '
          'of them still wait for a check by their effect' % (len(hooks), len(set(NOT_YET_BY_EFFECT) & set(hooks))))
    return 0


if __name__ == '__main__':
    sys.exit(main())
