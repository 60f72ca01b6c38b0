#!/usr/bin/env python3
"""Checks the parts of scripts/apidoc that read files without running the program: the enumeration reader
(values as the compiler gives them) and the notes reader. Run by ctest (quarn_docs_apidoc_readers)."""
import importlib.machinery
import importlib.util
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
loader = importlib.machinery.SourceFileLoader('apidoc', os.path.join(ROOT, 'scripts', 'apidoc'))
spec = importlib.util.spec_from_loader('apidoc', loader)
apidoc = importlib.util.module_from_spec(spec)
loader.exec_module(apidoc)


class EnumReader(unittest.TestCase):
    def setUp(self):
        apidoc.ENUM_HEADERS = [os.path.join('tests', 'data', 'apidoc')]
        self.enums = apidoc.read_enums()

    def values(self, name):
        found = self.enums[name]
        self.assertEqual(len(found), 1)
        self.assertEqual(found[0][0], os.path.join('tests', 'data', 'apidoc', 'enums.h'))
        return dict(found[0][1])

    def test_values_follow_the_language_rules(self):
        cases = [
            ('Plain', {'A': 0, 'B': 1, 'C': 5, 'D': 6}),
            ('Bits', {'NONE': 0, 'ONE': 1, 'TWO': 2, 'BOTH': 3, 'HIGH': 0x80000000}),
            ('Legacy', {'LEGACY_X': -1, 'LEGACY_Y': 0}),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(self.values(name), expected)

    def test_a_value_it_cannot_work_out_is_shown_as_written(self):
        odd = self.values('Odd')
        self.assertEqual(odd['FROM_CALL'], 'compute(3)')
        # The next value is not guessed from an unknown one: it is written relative to it.
        self.assertEqual(odd['NEXT'], 'FROM_CALL + 1')


class Notes(unittest.TestCase):
    def test_the_project_notes_read(self):
        units, types, spaces, enums = apidoc.read_notes()
        self.assertEqual(units['jsb.Camera.fov'], 'radians (vertical or horizontal by fovAxis)')
        self.assertIn(('spine::String', 'string'), types)
        self.assertIn(('gfx::', 'gfx'), spaces)
        self.assertIn('gfx::Format', enums)


if __name__ == '__main__':
    result = unittest.main(exit=False, verbosity=1).result
    sys.exit(0 if result.wasSuccessful() else 1)
