#!/usr/bin/env python3
"""tools/run --local's set-up (tools/lib.sh): the local tree follows the port it is given, on a fresh tree too and
when the port changes; a client reaches the user's session bus when there is one and gets a bus of its own
otherwise, and its arguments (a password among them) reach it alone."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
ROOT = os.path.join(TOOLS, '..')


def run_lib(root, script, env=None):
    return subprocess.run(['bash', '-c', f'source "{root}/tools/lib.sh"; {script}'], capture_output=True, text=True,
                          env=env, timeout=120)


class LocalTreeTest(unittest.TestCase):
    def test_the_tree_points_at_the_port_it_is_given(self):
        # A checkout of its own: the library, the initial cache and a project that builds nothing.
        root = tempfile.mkdtemp(prefix='cvn-local-tree-')
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, 'tools'))
        os.makedirs(os.path.join(root, 'cmake'))
        shutil.copy(os.path.join(TOOLS, 'lib.sh'), os.path.join(root, 'tools', 'lib.sh'))
        shutil.copy(os.path.join(ROOT, 'cmake', 'LocalTree.cmake'), os.path.join(root, 'cmake', 'LocalTree.cmake'))
        with open(os.path.join(root, 'CMakeLists.txt'), 'w') as f:
            f.write('cmake_minimum_required(VERSION 3.25)\nproject(local NONE)\n')
        tree = os.path.join(root, 'build', 'local')
        for port in (47999, 47888):
            with self.subTest(port=port):
                out = run_lib(root, f'cvn_configure_local_tree "{tree}" {port}')
                self.assertEqual(out.returncode, 0, out.stderr)
                with open(os.path.join(tree, 'CMakeCache.txt')) as f:
                    cache = f.read()
                for entry in (f'CVN_SERVICES_BASE_URL:STRING=http://127.0.0.1:{port}/',
                              f'CVN_CHECK_CONFIG_SERVER:STRING=http://127.0.0.1:{port}\n',
                              'CVN_SECRETS_IN_PROFILE_FILE:BOOL=ON'):
                    self.assertIn(entry, cache)


class SessionBusTest(unittest.TestCase):
    def test_the_users_bus_or_one_of_its_own(self):
        folder = tempfile.mkdtemp(prefix='cvn-bus-')
        self.addCleanup(shutil.rmtree, folder)
        listening = socket.socket(socket.AF_UNIX)
        self.addCleanup(listening.close)
        listening.bind(os.path.join(folder, 'bus'))
        empty = tempfile.mkdtemp(prefix='cvn-no-bus-')
        self.addCleanup(shutil.rmtree, empty)
        own = 'dbus-run-session\n--\n'
        cases = [
            # DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, the words before the client
            (f'unix:path={folder}/bus', None, ''),
            (f'unix:path={folder}/bus,guid=0123', None, ''),
            ('unix:abstract=/tmp/dbus-x', None, ''),
            ('unix:path=/nonexistent', folder, own),
            (None, folder, ''),
            (None, empty, own),
            (None, None, own),
        ]
        for address, runtime, words in cases:
            with self.subTest(address=address, runtime=runtime):
                env = {k: v for k, v in os.environ.items()
                       if k not in ('DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR')}
                if address is not None:
                    env['DBUS_SESSION_BUS_ADDRESS'] = address
                if runtime is not None:
                    env['XDG_RUNTIME_DIR'] = runtime
                out = run_lib(ROOT, 'cvn_session_bus_command', env)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertEqual(out.stdout, words)


# Writes its arguments, one environment variable and the command lines of its ancestors up to the test as JSON.
FAKE_CLIENT = r"""#!/usr/bin/env python3
import json, os, sys
ancestors = []
pid = os.getppid()
while pid > 1 and pid != int(os.environ['CVN_TEST_TOP']) and len(ancestors) < 10:
    with open(f'/proc/{pid}/cmdline', 'rb') as f:
        ancestors.append(f.read().decode('utf-8', 'replace'))
    with open(f'/proc/{pid}/stat') as f:
        pid = int(f.read().rsplit(')', 1)[1].split()[1])
with open(os.environ['CVN_TEST_OUT'], 'w') as f:
    json.dump({'arguments': sys.argv[1:], 'variable': os.environ.get('CVN_TEST_VARIABLE'),
               'ancestors': ancestors}, f)
"""


class ClientStartTest(unittest.TestCase):
    def test_the_arguments_reach_the_client_alone(self):
        folder = tempfile.mkdtemp(prefix='cvn-client-start-')
        self.addCleanup(shutil.rmtree, folder)
        client = os.path.join(folder, 'client')
        with open(client, 'w') as f:
            f.write(FAKE_CLIENT)
        os.chmod(client, 0o700)
        profile = os.path.join(folder, 'profile')
        os.mkdir(profile, 0o700)
        bus_folder = os.path.join(folder, 'run')
        os.mkdir(bus_folder, 0o700)
        listening = socket.socket(socket.AF_UNIX)
        self.addCleanup(listening.close)
        listening.bind(os.path.join(bus_folder, 'bus'))
        password = 'Pw\td 0wned'
        arguments = ['--host', '-s', 'ann@x.local', password, '-p', '', 'two words', 'A=1', '--x=\n']
        for runtime, label in ((None, 'a bus of its own'), (bus_folder, "the user's bus")):
            with self.subTest(label):
                out = os.path.join(folder, 'out.json')
                env = {k: v for k, v in os.environ.items()
                       if k not in ('DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR')}
                if runtime:
                    env['XDG_RUNTIME_DIR'] = runtime
                env.update(CVN_TEST_TOP=str(os.getpid()), CVN_TEST_OUT=out)
                started = subprocess.run(
                    ['bash', '-c', f'source "{ROOT}/tools/lib.sh"; cvn_exec_local_client "$@"', 'run', profile,
                     'CVN_TEST_VARIABLE=set here', client] + arguments,
                    capture_output=True, text=True, env=env, timeout=60)
                self.assertEqual(started.returncode, 0, started.stderr)
                with open(out) as f:
                    seen = json.load(f)
                self.assertEqual(seen['arguments'], arguments)
                self.assertEqual(seen['variable'], 'set here')
                self.assertEqual(len(seen['ancestors']), 0 if runtime else 1, seen['ancestors'])
                for line in seen['ancestors']:
                    self.assertNotIn(password, line)
                    self.assertNotIn('ann@x.local', line)
                self.assertEqual(os.listdir(profile), [], 'the arguments file stays')


if __name__ == '__main__':
    unittest.main()
