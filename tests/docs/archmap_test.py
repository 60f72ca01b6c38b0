#!/usr/bin/env python3
"""Checks scripts/archmap on a small manifest and map: which disagreements between the table, the levels and
the configure's links it reports and which forms of the table it reads as agreeing. Run by ctest
(quarn_docs_architecture_map_checker)."""
import importlib.machinery
import importlib.util
import os
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
loader = importlib.machinery.SourceFileLoader('archmap', os.path.join(ROOT, 'scripts', 'archmap'))
spec = importlib.util.spec_from_loader('archmap', loader)
archmap = importlib.util.module_from_spec(spec)
loader.exec_module(archmap)

BUILD = '/b'
# name -> (built file, links), as the configure writes them.
MANIFEST = {
    'quarn_base': ('/b/engine/base/libquarn_base.a', set()),
    'quarn_math': ('/b/engine/math/libquarn_math.a', {'quarn_base'}),
    'quarn_script': ('/b/engine/bindings/jswrapper/libquarn_script.a', {'quarn_base', 'quarn_v8'}),
    'quarn_2d': ('/b/engine/2d/libquarn_2d.a', {'quarn_math', 'quarn_host_uikit'}),
    'quarn_2d_install': ('/b/engine/2d/CMakeFiles/quarn_2d_install.dir/Install.cpp.o', {'quarn_2d'}),
    'quarn_host_uikit': ('/b/host/uikit/libquarn_host_uikit.a', set()),
    'quarn_v8': ('', set()),                                                # an outside package
    'quarn_test_support': ('/b/tests/support/libquarn_test_support.a', {'quarn_base'}),  # not in the map
}

ROWS = {
    'quarn_base': '| quarn_base | engine/base | logging | none |',
    'quarn_math': '| quarn_math | engine/math | vectors | quarn_base |',
    'quarn_script': '| quarn_script | engine/bindings/jswrapper | V8 | quarn_base |',
    'quarn_2d': '| quarn_2d | engine/2d | batcher | quarn_math; private: quarn_host_uikit (the root through `X`) |',
    'quarn_2d_install': '| quarn_2d_install | engine/2d (Install.cpp) | installs the batcher | quarn_2d |',
    'quarn_host_uikit': '| quarn_host_uikit | host/uikit | UIKit | none |',
}

LEVELS = ['0  quarn_base                host: uikit', '1  quarn_math quarn_script', '2  quarn_2d',
          '3  quarn_2d_install']


def page(rows, levels):
    return '\n'.join(['# Architecture', '', '## Libraries', '', '| library | directory | purpose | depends on |',
                      '|---|---|---|---|'] + rows + ['', '## Dependencies', '', '```'] + levels
                     + ['```', '', '## Next', '', '| a | b | c | d |'])


class Checker(unittest.TestCase):
    def faults(self, rows=None, levels=None, manifest=None):
        rows = dict(ROWS) if rows is None else rows
        return archmap.check(MANIFEST if manifest is None else manifest, BUILD,
                             page(list(rows.values()), LEVELS if levels is None else levels))

    def test_the_map_as_built_agrees(self):
        self.assertEqual(self.faults(), [])

    def test_table_disagreements(self):
        cases = [
            # (row replaced (None: removed), the fault expected)
            ('quarn_2d_install', None, 'quarn_2d_install: no row'),
            ('quarn_math', '| quarn_math | engine/math | vectors | none |',
             'quarn_math: links quarn_base, not in its row'),
            ('quarn_math', '| quarn_math | engine/math | vectors | quarn_base, quarn_script |',
             'quarn_math: its row names quarn_script, which it does not link'),
            # a name inside a remark is not a link
            ('quarn_math', '| quarn_math | engine/math | vectors | none (quarn_base is installed) |',
             'quarn_math: links quarn_base, not in its row'),
            ('quarn_math', '| quarn_math | engine/maths | vectors | quarn_base |',
             'quarn_math: the table says directory engine/maths, it is built in engine/math'),
            ('quarn_gone', '| quarn_gone | engine/gone | gone | none |',
             'quarn_gone: a row for a library the configure does not build'),
        ]
        for name, row, expected in cases:
            with self.subTest(row=row or name):
                rows = dict(ROWS)
                if row is None:
                    del rows[name]
                else:
                    rows[name] = row
                faults = self.faults(rows)
                self.assertTrue(any(f.startswith(expected) for f in faults), faults)

    def test_level_disagreements(self):
        cases = [
            # (levels block, the fault expected)
            (['0  quarn_base quarn_math   host: uikit', '1  quarn_script', '2  quarn_2d', '3  quarn_2d_install'],
             'quarn_math: the Dependencies levels put it at 0, its links make it 1'),
            (['0  quarn_base', '1  quarn_math quarn_script', '2  quarn_2d', '3  quarn_2d_install'],
             'quarn_host_uikit: not in the Dependencies levels'),
            (LEVELS + ['4  quarn_gone'], 'quarn_gone: in the Dependencies levels, but the configure does not build it'),
            # a continuation line belongs to the level above it
            (['0  quarn_base', '   host: uikit', '1  quarn_math', '   quarn_script quarn_2d', '3  quarn_2d_install'],
             'quarn_2d: the Dependencies levels put it at 1, its links make it 2'),
        ]
        for levels, expected in cases:
            with self.subTest(levels=levels):
                faults = self.faults(levels=levels)
                self.assertTrue(any(f.startswith(expected) for f in faults), faults)

    def test_a_new_link_in_the_manifest_is_a_fault(self):
        manifest = dict(MANIFEST)
        manifest['quarn_base'] = (MANIFEST['quarn_base'][0], {'quarn_host_uikit'})
        faults = self.faults(manifest=manifest)
        self.assertIn('quarn_base: links quarn_host_uikit, not in its row', faults)
        self.assertTrue(any(f.startswith('quarn_base: the Dependencies levels put it at 0, its links make it 1')
                            for f in faults), faults)


if __name__ == '__main__':
    unittest.main()
