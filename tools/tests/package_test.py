#!/usr/bin/env python3
"""tools/package on a stand-in build tree (system programs as the client and the installer): the package is read
back with dpkg-deb and installed into, then removed from, a scratch root of its own; the machine's own package
database is never touched."""

import glob
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
from xml.etree import ElementTree

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
PACKAGE = os.path.join(ROOT, 'tools', 'package')


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          **kwargs).stdout


def png_size(path):
    with open(path, 'rb') as png:
        header = png.read(24)
    assert header[:8] == b'\x89PNG\r\n\x1a\n', path
    return struct.unpack('>II', header[16:24])


def stand_in(target, shared=False, hardened=True, text='', code=''):
    """A small C program (or, shared, a library) built as the release tree builds its own: with dpkg-buildflags'
    hardening, or without immediate binding. Its buffer and string copy give the stack protector and the fortified
    calls something to guard; text (a C string literal's body) is kept in it as a datum, code's bytes among its
    instructions."""
    env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS='hardening=+all' if hardened else 'hardening=+all,-bindnow')
    flags = []
    for kind in ('CPPFLAGS', 'CFLAGS', 'LDFLAGS'):
        flags += run(['dpkg-buildflags', '--get', kind], env=env).split()
    body = 'char line[64]; strcpy(line, text); return puts(line);'
    source = '#include <stdio.h>\n#include <string.h>\n' + (
        f'__attribute__((used)) static const char kept[] = "{text}";\n' if text else '') + (
        f'__asm__(".pushsection .text\\n.ascii \\"{code}\\"\\n.popsection");\n' if code else '') + (
        f'int cvn_extension(const char *text) {{ {body} }}\n' if shared else
        f'int main(int argc, char **argv) {{ const char *text = argv[argc - 1]; {body} }}\n')
    os.makedirs(os.path.dirname(target), exist_ok=True)
    subprocess.run(['cc'] + flags + (['-shared', '-fPIC'] if shared else []) + ['-o', target, '-x', 'c', '-'],
                   input=source, text=True, check=True)


def scratch_dpkg(root):
    """dpkg's words for a scratch root of its own, made empty."""
    admin = os.path.join(root, 'var/lib/dpkg')
    for folder in ('updates', 'info', 'triggers'):
        os.makedirs(os.path.join(admin, folder))
    open(os.path.join(admin, 'status'), 'w', encoding='utf-8').close()
    return ['dpkg', f'--root={root}', f'--admindir={admin}', f'--log={root}/dpkg.log', '--force-not-root',
            '--force-depends', '--force-script-chrootless']


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='cvn-package-test-')
        build = os.path.join(cls.scratch, 'build')
        for program in ('client/src/Composition/corvana', 'installer/cvn-installer', 'installer/cvn-install-helper'):
            stand_in(os.path.join(build, program))
        # The key the build compiled in, which the package ships for its privileged update step.
        with open(os.path.join(build, 'update-key.pem'), 'w', encoding='utf-8') as out:
            out.write('-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n')
        # The web-process extension: a shared library of one function.
        stand_in(os.path.join(build, 'webext', 'libcvn_uikit_webext.so'), shared=True)
        # A compiled catalog is shipped by its suffix, its source is not.
        os.makedirs(os.path.join(build, 'locale'))
        for name in ('de.mo', 'de.po'):
            with open(os.path.join(build, 'locale', name), 'w', encoding='utf-8') as out:
                out.write('catalog')
        out = os.path.join(cls.scratch, 'out')
        cls.deb = run([PACKAGE, '--build', build, '--out', out, '--version', '2.3.4',
                       '--minimum-system', '12']).strip()
        cls.tree = os.path.join(cls.scratch, 'tree')
        run(['dpkg-deb', '-x', cls.deb, cls.tree])
        listing = run(['dpkg-deb', '-c', cls.deb]).splitlines()
        # path -> (mode text, link target or None)
        cls.entries = {}
        for line in listing:
            fields = line.split()
            path = fields[5][1:].rstrip('/') or '/'
            cls.entries[path] = (fields[0], fields[7] if len(fields) > 7 and fields[6] == '->' else None)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_name_and_control_fields(self):
        arch = run(['dpkg', '--print-architecture']).strip()
        self.assertEqual(os.path.basename(self.deb), f'corvana_2.3.4_{arch}.deb')
        fields = {
            'Package': 'corvana',
            'Version': '2.3.4',
            'Architecture': arch,
            'X-Minimum-System-Version': '12',
        }
        for field, value in fields.items():
            self.assertEqual(run(['dpkg-deb', '-f', self.deb, field]).strip(), value, field)
        # From the programs' shared libraries, and what the update and the links run.
        depends = run(['dpkg-deb', '-f', self.deb, 'Depends'])
        self.assertIn('libc6', depends)
        self.assertIn('pkexec', depends)
        # Debian 12, the lowest system, has pkexec; policykit-1 is only its transitional package there.
        self.assertNotIn('policykit-1', depends)
        self.assertIn('xdg-utils', run(['dpkg-deb', '-f', self.deb, 'Recommends']))
        # One maintainer script: the postrm, for a purge.
        control = run(['sh', '-c', 'dpkg-deb --ctrl-tarfile "$1" | tar -t', 'sh', self.deb]).split()
        self.assertEqual(sorted(name for name in control if name not in ('./', '.')),
                         ['./control', './md5sums', './postrm'])

    def test_contents(self):
        expected = {
            '/usr/lib/corvana/corvana': '-rwxr-xr-x',
            '/usr/lib/corvana/cvn-installer': '-rwxr-xr-x',
            '/usr/lib/corvana/cvn-install-helper': '-rwxr-xr-x',
            '/usr/share/polkit-1/actions/com.orvanta.corvana.install-update.policy': '-rw-r--r--',
            '/usr/share/corvana/update-key.pem': '-rw-r--r--',
            '/usr/lib/corvana/Viziano-update.sh': '-rwxr-xr-x',
            '/usr/lib/corvana/webext/libcvn_uikit_webext.so': '-rw-r--r--',
            '/usr/share/applications/corvana.desktop': '-rw-r--r--',
            '/usr/share/corvana/resources/busy_tone.wav': '-rw-r--r--',
            '/usr/share/corvana/resources/locale/de.mo': '-rw-r--r--',
            '/usr/share/corvana/resources/krisp/c6.f.s.ced125.kw': '-rw-r--r--',
            '/usr/share/doc/corvana/copyright': '-rw-r--r--',
            '/usr/share/doc/corvana/changelog.gz': '-rw-r--r--',
            '/usr/share/icons/hicolor/scalable/apps/corvana.svg': '-rw-r--r--',
        }
        for path, mode in expected.items():
            self.assertIn(path, self.entries)
            self.assertEqual(self.entries[path][0], mode, path)
        self.assertEqual(self.entries['/usr/bin/corvana'], ('lrwxrwxrwx', '../lib/corvana/corvana'))
        self.assertNotIn('/usr/share/corvana/resources/locale/de.po', self.entries)
        # Every directory is readable by all; every file belongs to root.
        for path, (mode, _) in self.entries.items():
            if mode.startswith('d'):
                self.assertEqual(mode, 'drwxr-xr-x', path)
        owners = {line.split()[1] for line in run(['dpkg-deb', '-c', self.deb]).splitlines()}
        self.assertEqual(owners, {'root/root'})

    def test_manual_page_and_metainfo(self):
        self.assertEqual(self.entries['/usr/share/man/man1/corvana.1.gz'][0], '-rw-r--r--')
        metainfo = os.path.join(self.tree, 'usr/share/metainfo/com.orvanta.corvana.metainfo.xml')
        self.assertTrue(os.path.isfile(metainfo))
        # One release: the version packaged, on the day every file of the package bears.
        releases = ElementTree.parse(metainfo).getroot().findall('releases/release')
        self.assertEqual([release.attrib for release in releases],
                         [{'version': '2.3.4',
                           'date': time.strftime('%Y-%m-%d', time.gmtime(os.path.getmtime(metainfo)))}])
        if shutil.which('appstream-util'):
            run(['appstream-util', 'validate-strict', '--nonet', metainfo])
        if shutil.which('appstreamcli'):
            said = run(['appstreamcli', 'validate', '--pedantic', '--no-net', metainfo])
            self.assertNotRegex(said, r'(?m)^[EWIP]: ')

    def test_metainfo_release_follows_the_source_date(self):
        out = os.path.join(self.scratch, 'dated')
        # 2021-02-03 23:59:59 UTC: the day is the UTC one.
        deb = run([PACKAGE, '--build', os.path.join(self.scratch, 'build'), '--out', out, '--version', '5.6.7-1'],
                  env=dict(os.environ, SOURCE_DATE_EPOCH='1612396799')).strip()
        tree = os.path.join(out, 'tree')
        run(['dpkg-deb', '-x', deb, tree])
        metainfo = os.path.join(tree, 'usr/share/metainfo/com.orvanta.corvana.metainfo.xml')
        releases = ElementTree.parse(metainfo).getroot().findall('releases/release')
        self.assertEqual([release.attrib for release in releases], [{'version': '5.6.7-1', 'date': '2021-02-03'}])

    def test_two_builds_of_one_tree_are_the_same(self):
        again = os.path.join(self.scratch, 'again')
        deb = run([PACKAGE, '--build', os.path.join(self.scratch, 'build'), '--out', again, '--version', '2.3.4',
                   '--minimum-system', '12']).strip()
        with open(deb, 'rb') as second, open(self.deb, 'rb') as first:
            self.assertEqual(second.read(), first.read())

    def test_icon_sizes(self):
        for size in (16, 24, 32, 48, 64, 128, 256, 512):
            icon = os.path.join(self.tree, f'usr/share/icons/hicolor/{size}x{size}/apps/corvana.png')
            self.assertEqual(png_size(icon), (size, size))

    def test_desktop_entry(self):
        path = os.path.join(self.tree, 'usr/share/applications/corvana.desktop')
        with open(path, encoding='utf-8') as entry:
            lines = entry.read().splitlines()
        self.assertEqual(lines[0], '[Desktop Entry]')
        self.assertIn('Exec=corvana %u', lines)
        self.assertIn('Icon=corvana', lines)
        self.assertIn('MimeType=x-scheme-handler/qa-plenaro;x-scheme-handler/tel;x-scheme-handler/callto;', lines)
        if shutil.which('desktop-file-validate'):
            run(['desktop-file-validate', path])

    def test_script_passes_shellcheck(self):
        if not shutil.which('shellcheck'):
            self.skipTest('shellcheck is not installed')
        run(['shellcheck', os.path.join(self.tree, 'usr/lib/corvana/Viziano-update.sh')])

    def test_no_lintian_error_or_warning(self):
        if not shutil.which('lintian'):
            self.skipTest('lintian is not installed')
        run(['lintian', '--no-cfg', '--fail-on', 'error,warning', self.deb])

    def test_spelling_overrides_cover_the_own_wording_and_the_packed_pages_only(self):
        if not shutil.which('lintian'):
            self.skipTest('lintian is not installed')
        build = os.path.join(self.scratch, 'spelling')
        shutil.copytree(os.path.join(self.scratch, 'build'), build)
        # Compressed page bytes: literal runs cut words short.
        pages = b'\x01\x02Defaulf\x03\x04wTh\x05'
        with open(os.path.join(build, 'pages.sar'), 'wb') as out:
            out.write(pages)
        literal = ''.join(f'\\x{byte:02x}' if byte < 0x20 else chr(byte) for byte in pages)
        # The own words in two letter cases (lintian names the first it meets) beside one misspelling of no one's;
        # and instruction bytes that spell a word lintian knows.
        stand_in(os.path.join(build, 'client/src/Composition/corvana'),
                 text=f'Eror: Unsuported format\\n{literal}\\nan eror\\nfailed to recieve it', code=' mOR; ')
        deb = run([PACKAGE, '--build', build, '--out', build, '--version', '2.3.4']).strip()
        said = subprocess.run(['lintian', '--no-cfg', '--pedantic', '--display-info', deb], text=True,
                              capture_output=True, check=False).stdout
        tags = [line.split(': ', 1)[1] for line in said.splitlines()
                if 'spelling-error-in-binary' in line or 'override' in line]
        self.assertEqual(tags, ['corvana: spelling-error-in-binary recieve receive [usr/lib/corvana/corvana]'])

    def test_check_passes_a_hardened_package_and_names_a_program_that_is_not(self):
        missing = [p for p in ('lintian', 'hardening-check', 'appstream-util', 'appstreamcli', 'desktop-file-validate')
                   if not shutil.which(p)]
        if missing:
            self.skipTest(f'not installed: {" ".join(missing)}')
        build = os.path.join(self.scratch, 'build')
        passed = subprocess.run([PACKAGE, '--build', build, '--out', os.path.join(self.scratch, 'checked'),
                                 '--version', '2.3.4', '--check'], text=True, capture_output=True, check=False)
        self.assertEqual(passed.returncode, 0, passed.stderr)
        self.assertNotIn('tools/package: ', passed.stderr.replace('tools/package: no update key', ''))
        # The same tree with one program linked without immediate binding.
        lazy = os.path.join(self.scratch, 'lazy')
        shutil.copytree(build, lazy)
        stand_in(os.path.join(lazy, 'installer/cvn-install-helper'), hardened=False)
        failed = subprocess.run([PACKAGE, '--build', lazy, '--out', lazy, '--version', '2.3.4', '--check'], text=True,
                                capture_output=True, check=False)
        self.assertEqual(failed.returncode, 1)
        lines = [line for line in failed.stderr.splitlines() if line.startswith('tools/package: hardening-check')]
        self.assertEqual(len(lines), 1, failed.stderr)
        self.assertIn('/usr/lib/corvana/cvn-install-helper', lines[0])
        self.assertIn('Immediate binding', lines[0])

    def test_installs_into_and_leaves_a_scratch_root(self):
        root = os.path.join(self.scratch, 'root')
        admin = os.path.join(root, 'var/lib/dpkg')
        dpkg = scratch_dpkg(root)
        run(dpkg + ['-i', self.deb])
        query = ['dpkg-query', f'--admindir={admin}', '-W', '-f', '${Status} ${Version}', 'corvana']
        self.assertEqual(run(query), 'install ok installed 2.3.4')
        self.assertTrue(os.path.isfile(os.path.join(root, 'usr/lib/corvana/cvn-installer')))
        self.assertEqual(os.readlink(os.path.join(root, 'usr/bin/corvana')), '../lib/corvana/corvana')
        # What the update's privileged step left behind goes with a purge.
        os.makedirs(os.path.join(root, 'var/cache/corvana/update-abcdef'))
        run(dpkg + ['--purge', 'corvana'])
        self.assertFalse(os.path.exists(os.path.join(root, 'var/cache/corvana')))
        self.assertTrue(os.path.isdir(os.path.join(root, 'var/cache')))
        self.assertFalse(os.path.exists(os.path.join(root, 'usr/lib/corvana')))
        self.assertFalse(os.path.exists(os.path.join(root, 'usr/share/applications/corvana.desktop')))

    def test_refuses_a_build_tree_without_the_client(self):
        empty = tempfile.mkdtemp(dir=self.scratch)
        result = subprocess.run([PACKAGE, '--build', empty, '--out', empty], text=True, capture_output=True,
                                check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('no client/src/Composition/corvana', result.stderr)
        self.assertEqual(os.listdir(empty), [])


class TestTreePackageTest(unittest.TestCase):
    """The package of the build tree the tests run in (CVN_PACKAGE_TEST_TREE), when that tree has built the
    programs: what the programs need, what the pages' windows load and what the client reads are all there."""

    def test_the_test_trees_package_installs_whole_and_without_a_lintian_error(self):
        build = os.environ.get('CVN_PACKAGE_TEST_TREE', '')
        programs = ('client/src/Composition/corvana', 'installer/cvn-installer', 'installer/cvn-install-helper')
        if not build or not all(os.path.isfile(os.path.join(build, p)) for p in programs):
            self.skipTest('the test tree has not built the client and the installer')
        scratch = tempfile.mkdtemp(prefix='cvn-package-tree-')
        try:
            deb = run([PACKAGE, '--build', build, '--out', scratch, '--version', '0.0.1', '--compression',
                       'gzip']).strip()
            if shutil.which('lintian'):
                said = run(['lintian', '--no-cfg', '--pedantic', '--display-info', '--fail-on', 'error', deb])
                # The program's own wording, the packed pages and bytes of code or tables are overridden; any other is a
                # new misspelling.
                self.assertEqual([line for line in said.splitlines() if 'spelling-error-in-binary' in line], [])
            root = os.path.join(scratch, 'root')
            dpkg = scratch_dpkg(root)
            run(dpkg + ['-i', deb])
            lib = os.path.join(root, 'usr/lib/corvana')
            for name in ('corvana', 'cvn-installer', 'cvn-install-helper', 'Viziano-update.sh'):
                self.assertTrue(os.access(os.path.join(lib, name), os.X_OK), name)
            if os.path.isdir(os.path.join(build, 'webext')):
                self.assertTrue(glob.glob(os.path.join(lib, 'webext', '*.so')))
            resources = os.path.join(root, 'usr/share/corvana/resources')
            self.assertTrue(glob.glob(os.path.join(resources, '*.wav')))
            self.assertTrue(glob.glob(os.path.join(resources, 'krisp', '*.kw')))
            run(dpkg + ['--purge', 'corvana'])
            self.assertFalse(os.path.exists(lib))
        finally:
            shutil.rmtree(scratch)


if __name__ == '__main__':
    unittest.main()
