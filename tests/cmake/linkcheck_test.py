#!/usr/bin/env python3
"""Checks scripts/linkcheck on small symbol tables: which uses of another library it takes for faults and
which it lets pass. Run by ctest (quarn_library_links_checker)."""
import importlib.machinery
import importlib.util
import os
import stat
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
loader = importlib.machinery.SourceFileLoader('linkcheck', os.path.join(ROOT, 'scripts', 'linkcheck'))
spec = importlib.util.spec_from_loader('linkcheck', loader)
linkcheck = importlib.util.module_from_spec(spec)
loader.exec_module(linkcheck)


def table(defined=(), undefined=()):
    return set(defined), set(undefined)


class Faults(unittest.TestCase):
    # low <- mid <- top by links; side links nothing of them.
    LIBS = {'low': ([], []), 'mid': ([], ['low']), 'top': ([], ['mid']), 'side': ([], [])}

    def check(self, tables):
        return linkcheck.faults(self.LIBS, tables)

    def test_cases(self):
        cases = [
            # (what, tables, expected faults as (user, provider, symbols))
            ('a direct link', {'mid': table(undefined={'f'}), 'low': table(defined={'f'})}, []),
            ('through a link of a link', {'top': table(undefined={'f'}), 'low': table(defined={'f'})}, []),
            ('own definition', {'low': table(defined={'f'}, undefined=set())}, []),
            ('outside the project', {'mid': table(undefined={'malloc'})}, []),
            ('a lower library calls a higher one',
             {'low': table(undefined={'g', 'h'}), 'top': table(defined={'g', 'h'})}, [('low', 'top', ['g', 'h'])]),
            ('a library it does not list', {'mid': table(undefined={'s'}), 'side': table(defined={'s'})},
             [('mid', 'side', ['s'])]),
            ('a weak copy within reach is enough',
             {'top': table(undefined={'w'}), 'low': table(defined={'w'}), 'side': table(defined={'w'})}, []),
        ]
        for what, tables, expected in cases:
            with self.subTest(what):
                full = {name: tables.get(name, table()) for name in self.LIBS}
                self.assertEqual(self.check(full), expected)


class Reading(unittest.TestCase):
    def test_manifest_and_nm_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            manifest = os.path.join(tmp, 'links.txt')
            with open(manifest, 'w', encoding='utf-8') as f:
                f.write('a\tSTATIC_LIBRARY\t/x/liba.a\tb;c\n'
                        'b\tOBJECT_LIBRARY\t/x/1.o|/x/2.o\t\n'
                        'c\tINTERFACE_LIBRARY\t\t\n')
            self.assertEqual(linkcheck.read_manifest(manifest),
                             {'a': (['/x/liba.a'], ['b', 'c']), 'b': (['/x/1.o', '/x/2.o'], []), 'c': ([], [])})
            # A stand-in for nm -g -P: archive member headers, definitions of each kind, undefined and weak
            # undefined symbols, a symbol both used and defined in the same archive.
            nm = os.path.join(tmp, 'nm')
            with open(nm, 'w', encoding='utf-8') as f:
                f.write('#!/bin/sh\ncat <<"OUT"\n'
                        '/x/liba.a[one.o]:\n'
                        '_Z4codev T 0 10\n_Z4datav D 0 4\n_ZTI1A V 0 10\n_Z6inlinev W 0 4\n'
                        '_Z4usedv U\n_Z4weakv w\n_Z4selfv U\n'
                        '/x/liba.a[two.o]:\n'
                        '_Z4selfv T 0 2\n'
                        'OUT\n')
            os.chmod(nm, os.stat(nm).st_mode | stat.S_IEXEC)
            defined, undefined = linkcheck.symbols(nm, ['/x/liba.a'])
            self.assertEqual(defined, {'_Z4codev', '_Z4datav', '_ZTI1A', '_Z6inlinev', '_Z4selfv'})
            self.assertEqual(undefined, {'_Z4usedv', '_Z4weakv'})
            self.assertEqual(linkcheck.symbols(nm, []), (set(), set()))


if __name__ == '__main__':
    unittest.main()
