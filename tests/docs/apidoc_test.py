#!/usr/bin/env python3
"""Checks the parts of scripts/apidoc that read files without running the program: the enumeration reader
(values as the compiler gives them), the notes reader and the reader of the declaration tables. Run by ctest (quarn_docs_apidoc_readers)."""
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


class Declarations(unittest.TestCase):
    def read(self, case):
        apidoc.DECLARATION_DIRS = [os.path.join('tests', 'data', 'apidoc', 'declarations', case)]
        return apidoc.read_declarations()

    def test_lines_give_owner_kind_member_signature_and_note(self):
        decls = self.read('good')
        where = os.path.join('tests', 'data', 'apidoc', 'declarations', 'good', 'sample.signatures')
        self.assertEqual(decls, {
            ('jsb.Node', 'function', 'setPosition'):
                ('(number, number, number) => void || (jsb.Vec3) => void', 'two forms', where + ':2'),
            ('jsb.Node', 'property', 'angle'): ('number', '', where + ':3'),
            ('jsb', 'constructor', '-'): ('(string) => void', '', where + ':4'),
            ('global', 'function', 'log'): ('(any) => void', '', where + ':5'),
        })

    def test_a_malformed_or_repeated_line_stops_the_run(self):
        for case, text in [('bad-kind', 'not "OWNER KIND MEMBER SIGNATURE"'), ('twice', 'declared twice')]:
            with self.subTest(case=case):
                with self.assertRaises(SystemExit) as stop:
                    self.read(case)
                self.assertIn(text, str(stop.exception.code))

    def test_a_declaration_wins_over_the_kit_and_one_the_walk_never_used_is_stale(self):
        api = apidoc.Api([], [], ({}, [], [], []), self.read('good'))
        self.assertEqual(api.declared('jsb.Node', 'property', 'angle', None), 'number')
        self.assertEqual(api.declared_note('jsb.Node', 'function', 'setPosition'), 'two forms')
        # No declaration: the kit's signature; a declaration: it replaces the kit's (a member bound again).
        self.assertEqual(api.declared('jsb.Node', 'property', 'other', 'boolean'), 'boolean')
        self.assertEqual(api.declared('global', 'function', 'log', '(string) => void'), '(any) => void')
        stale = api.stale_declarations()
        self.assertEqual(len(stale), 2)
        self.assertTrue(any('setPosition' in d for d in stale) and any('constructor' in d for d in stale))


class NestedClasses(unittest.TestCase):
    def test_a_nested_class_takes_the_signatures_the_kit_registered_under_its_own_name(self):
        records = [
            {'what': 'class', 'ns': 'jsb', 'name': 'Mesh', 'id': 'jsb.Mesh', 'parent': ''},
            {'what': 'class', 'ns': 'jsb', 'name': 'Mesh.IStruct', 'id': 'jsb.Mesh.IStruct', 'parent': ''},
        ]
        sigs = [['IStruct', 'Mesh::IStruct', 'property', 'primitives', 'Array<ISubMesh>'],
                ['Mesh', 'Mesh', 'function', 'getStruct', '() => IStruct']]
        api = apidoc.Api(records, sigs, ({}, [], [], []))
        self.assertEqual(api.sig_table('jsb.Mesh.IStruct'), {('property', 'primitives'): 'Array<ISubMesh>'})
        self.assertEqual(api.script_type('() => IStruct', 'jsb'), '() => jsb.Mesh.IStruct')


class SharedNames(unittest.TestCase):
    def test_a_class_name_several_namespaces_use_is_resolved_by_its_native_type(self):
        records = [
            {'what': 'class', 'ns': 'jsb', 'name': 'Color', 'id': 'jsb.Color', 'parent': ''},
            {'what': 'class', 'ns': 'gfx', 'name': 'Color', 'id': 'gfx.Color', 'parent': ''},
            {'what': 'class', 'ns': 'jsb', 'name': 'BlendStateInfo', 'id': 'jsb.BlendStateInfo', 'parent': ''},
        ]
        sigs = [['Color', 'Color', 'constructor', '-', '()'],
                ['Color', 'gfx::Color', 'constructor', '-', '()'],
                ['BlendStateInfo', 'BlendStateInfo', 'property', 'blendColor', 'optional<Color{gfx::Color}>']]
        api = apidoc.Api(records, sigs, ({}, [], [('gfx::', 'gfx')], []))
        # On a jsb page the bare name would have been taken for jsb.Color.
        self.assertEqual(api.script_type('optional<Color{gfx::Color}>', 'jsb'), 'optional<gfx.Color>')
        self.assertEqual(api.script_type('(Color{Color}) => void', 'gfx'), '(jsb.Color) => void')
        # A type the program has no class row for keeps its name, qualified by the page.
        self.assertEqual(api.script_type('BlendStateInfo{Unknown}', 'jsb'), 'jsb.BlendStateInfo')


if __name__ == '__main__':
    result = unittest.main(exit=False, verbosity=1).result
    sys.exit(0 if result.wasSuccessful() else 1)
