#!/usr/bin/env python3
"""Checks scripts/doclinks on small trees the test makes: which links, anchors and paths it takes for faults
and which it lets pass. Run by ctest (quarn_docs_links_checker)."""
import importlib.machinery
import importlib.util
import os
import shutil
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
loader = importlib.machinery.SourceFileLoader('doclinks', os.path.join(ROOT, 'scripts', 'doclinks'))
spec = importlib.util.spec_from_loader('doclinks', loader)
doclinks = importlib.util.module_from_spec(spec)
loader.exec_module(doclinks)

# Files every tree has: a page with headings to aim at, an image, a header and a .h/.cpp pair.
TREE = {
    'docs/OTHER.md': '# Other page\n\n## The `jsb.Node` class\n\n## Run, then stop!\n\n## Again\n\n## Again\n\n'
                     '```\n## not a heading\n```\n',
    'docs/images/frame.png': '',
    'engine/scene/Pass.h': '',
    'game/RunOptions.h': '',
    'game/RunOptions.cpp': '',
    'tests/game/data/scene-lit/main.js': '',
}


class Checker(unittest.TestCase):
    def run_page(self, text, page='docs/GUIDE.md'):
        root = tempfile.mkdtemp(prefix='doclinks-test-')
        self.addCleanup(shutil.rmtree, root)
        files = dict(TREE)
        files[page] = text
        files.setdefault('README.md', '# Readme\n')
        for rel, body in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(body)
        doclinks.anchors.__defaults__[0].clear()  # the heading cache is per process
        return doclinks.check_page(root, os.path.join(root, page))

    def test_links_and_anchors(self):
        cases = [
            # (line of the page, the fault expected, or None when it passes)
            ('[o](OTHER.md)', None),
            ('[o](OTHER.md#other-page)', None),
            ('[o](OTHER.md#the-jsbnode-class)', None),   # code marks and dots dropped
            ('[o](OTHER.md#run-then-stop)', None),       # punctuation dropped
            ('[o](OTHER.md#again-1)', None),             # the second of two equal headings
            ('[o](OTHER.md#again-2)', 'missing heading: OTHER.md#again-2'),
            ('[o](OTHER.md#not-a-heading)', 'missing heading: OTHER.md#not-a-heading'),  # inside a fence
            ('[o](OTHER.md#Other-Page)', 'missing heading'),  # anchors are lower case
            ('[gone](GONE.md)', 'missing file: GONE.md'),
            ('[gone](GONE.md#x)', 'missing file: GONE.md#x'),
            ('[up](../engine/scene/Pass.h)', None),
            ('[up](../engine/scene/Gone.h)', 'missing file: ../engine/scene/Gone.h'),
            ('[dir](../engine/scene/)', None),
            ('[h](../engine/scene/Pass.h#top)', 'not markdown'),
            ('[self](#guide)', None),
            ('[self](#nowhere)', 'missing heading: #nowhere'),
            ('<img src="images/frame.png" width="240">', None),
            ('<img src="images/gone.png">', 'missing file: images/gone.png'),
            ('[web](https://example.invalid/x#y)', None),
            ('![pic](images/frame.png "a title")', None),
            ('two [a](OTHER.md) and [b](NONE.md)', 'missing file: NONE.md'),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                faults = self.run_page('# Guide\n\n' + line + '\n')
                if want is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(want, faults[0])
                    self.assertTrue(faults[0].startswith('docs/GUIDE.md:3: '), faults[0])

    def test_paths_in_inline_code(self):
        cases = [
            ('`engine/scene/Pass.h`', None),
            ('`engine/scene/Pass.h:12`', None),           # file:line
            ('`engine/scene/Gone.h`', 'path that does not exist: engine/scene/Gone.h'),
            ('`engine/scene/`', None),
            ('`game/RunOptions`', None),                  # a .h/.cpp pair by its stem
            ('`game/RunReport`', 'does not exist: game/RunReport'),
            ('`tests/game/data/scene-*`', None),
            ('`tests/game/data/sprite-*`', 'does not exist: tests/game/data/sprite-*'),
            ('`jsb-adapter/web-adapter.js`', None),       # a bundle's own path, not the repository's
            ('`scripts/run samples/none --fast`', None),  # a command, not a path
            ('`path/to/bundle`', None),
            ('``engine/scene/Gone.h``', 'does not exist'),
            ('[`engine/scene/Pass.h`](../engine/scene/Pass.h)', None),
            # Plain text.
            ('see engine/scene/Pass.h.', None),           # the full stop ends the sentence, not the path
            ('see engine/scene/Gone.h, then', 'does not exist: engine/scene/Gone.h'),
            ('under tests/game/data/scene-* and game/RunOptions', None),
            ('under tests/<name>/', None),                # a placeholder
            ('at https://example.invalid/engine/gone.h', None),
            ('[a link text naming engine/gone.h](OTHER.md)', None),
            ('<img src="images/frame.png" alt="engine/scene/Pass.h drawn">', None),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                faults = self.run_page('# Guide\n\n' + line + '\n')
                if want is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(want, faults[0])

    def test_fenced_blocks_are_left_out(self):
        text = '# Guide\n\n```sh\nquarn run engine/none [x](NONE.md)\n```\n\n~~~\n`engine/none/x.h`\n~~~\n`engine/gone.h`\n'
        faults = self.run_page(text)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn(':10: path that does not exist: engine/gone.h', faults[0])

    def test_the_run_reports_every_page_and_fails_on_a_fault(self):
        root = tempfile.mkdtemp(prefix='doclinks-test-')
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, 'docs', 'api'))
        pages = {'README.md': '[g](docs/GUIDE.md)\n', 'docs/GUIDE.md': '# G\n[a](api/a.md#a)\n',
                 'docs/api/a.md': '# A\n[back](../GUIDE.md#missing)\n'}
        for rel, body in pages.items():
            with open(os.path.join(root, rel), 'w', encoding='utf-8') as f:
                f.write(body)
        doclinks.anchors.__defaults__[0].clear()
        self.assertEqual(sorted(os.path.relpath(p, root) for p in doclinks.pages(root)),
                         ['README.md', 'docs/GUIDE.md', 'docs/api/a.md'])
        self.assertEqual(doclinks.main(['--root', root]), 1)  # the reference page's link back is broken
        with open(os.path.join(root, 'docs', 'api', 'a.md'), 'w', encoding='utf-8') as f:
            f.write('# A\n[back](../GUIDE.md#g)\n')
        doclinks.anchors.__defaults__[0].clear()
        self.assertEqual(doclinks.main(['--root', root]), 0)


if __name__ == '__main__':
    unittest.main()
