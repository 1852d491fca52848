#!/usr/bin/env python3
"""Tests of check_layers.py on small trees of its own: every forbidden
include is reported with its file and line, allowed ones pass."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layers.py')

TABLE = """\
# path            may include
app/              *
c64/              core/ services/ c64/chips/
c64/chips/        core/
core/             services/   # a comment
core/glue.cpp     services/ c64/
services/         core/
"""


class CheckLayers(unittest.TestCase):
    def run_on(self, files, table=TABLE):
        """Exit status and error lines of the script on a tree of files."""
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, 'layers.txt'), 'w') as f:
                f.write(table)
            for name, text in files.items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, '--root', root],
                                  capture_output=True, text=True)
            return done.returncode, done.stderr.splitlines()

    def test_allowed_includes_pass(self):
        status, errors = self.run_on({
            'core/alarm.cpp': '#include "core/alarm.h"\n#include <vector>\n'
                              '#include "services/platform.h"\n',
            'c64/c64.cpp': '#include "c64/chips/cia.h"\n# include "core/log.h"\n',
            'c64/chips/cia.cpp': '#include "c64/chips/ciatimer.h"\n#include "core/log.h"\n',
            'core/glue.cpp': '#include "c64/memory.h"\n',
            'app/main.cpp': '#include "c64/c64.h"\n#include "anything/at/all.h"\n',
            'core/notes.txt': '#include "c64/not/a/source.h"\n',
        })
        self.assertEqual((status, errors), (0, []))

    def test_each_forbidden_include_is_named_with_its_line(self):
        cases = [
            # file, text, the error expected
            ('core/interrupt.cpp', '#include "core/log.h"\n#include "c64/cpu/maincpu.h"\n',
             'core/interrupt.cpp:2: includes "c64/cpu/maincpu.h", which core/ may not'),
            ('c64/chips/cia.cpp', '#include "services/platform.h"\n',
             'c64/chips/cia.cpp:1: includes "services/platform.h", which c64/chips/ may not'),
            ('c64/chips/via.h', '#include "c64/memory.h"\n',
             'c64/chips/via.h:1: includes "c64/memory.h", which c64/chips/ may not'),
            ('services/x.h', '  #  include "app/main.h"\n',
             'services/x.h:1: includes "app/main.h", which services/ may not'),
            ('c64/keyboard.cpp', '#include "keyboard_private.h"\n#include "video/vicii.h"\n',
             'c64/keyboard.cpp:2: includes "video/vicii.h", which c64/ may not'),
            ('video/vicii.cpp', '#include "core/log.h"\n',
             'video/vicii.cpp: no row of the layer table covers it'),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                status, errors = self.run_on({name: text, 'core/ok.cpp': '#include "core/a.h"\n'})
                self.assertEqual(status, 1)
                self.assertEqual(errors, [expected])

    def test_every_problem_of_a_tree_is_listed(self):
        status, errors = self.run_on({
            'core/a.cpp': '#include "c64/a.h"\n#include "c64/b.h"\n',
            'core/b.cpp': '#include "app/main.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertEqual(len(errors), 3)

    def test_a_path_with_two_rows_is_refused(self):
        status, errors = self.run_on({'core/a.cpp': ''}, TABLE + 'core/ c64/\n')
        self.assertEqual(status, 2)
        self.assertIn('core/ has a row already', errors[0])


if __name__ == '__main__':
    unittest.main()
