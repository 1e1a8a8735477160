#!/usr/bin/env python3
"""The layer check on small fake source trees: each case writes its files into a fresh folder,
runs scripts/check_layers.py on it and compares the exit code and the lines printed."""
import os, subprocess, sys, tempfile, unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                      'check_layers.py')

# Every fake tree starts from these: a platform with one widget seam and one plain one.
BASE = {
    'platform/dialogs.h': 'void ShowMessage();\n',
    'platform/dialogs.cpp': '#include "platform/dialogs.h"\n#include <QMessageBox>\n',
    'platform/clock.h': 'long NowMs();\n',
    'platform/clock.cpp': '#include "platform/clock.h"\n',
    'link/protocol.h': '#include <QString>\n#include "platform/clock.h"\n',
    'config/parameter_set.h': '#include "link/protocol.h"\n',
    'scope/scope_window.h': '#include <QWidget>\n#include "platform/dialogs.h"\n',
}

# name, extra files, expected exit code, fragments every one of which a printed line holds
CASES = [
    ('clean tree', {}, 0, []),
    ('build trees and hidden folders are not sources',
     {'build-asan/moc.cpp': '#include <QWidget>\n', '.cache/x.h': ''}, 0, []),
    ('unknown top-level source folder', {'plugins/extra.cpp': ''}, 1,
     ['plugins/', 'does not know']),
    ('unknown folder without sources is fine', {'notes/readme.txt': 'x'}, 0, []),
    ('widget header from link', {'link/exchange.cpp': '#include <QWidget>\n'}, 1,
     ['link/exchange.cpp:1', '<QWidget>']),
    ('Gui header by module path from config',
     {'config/parameter_file.cpp': '#include <string>\n#include <QtGui/QImage>\n'}, 1,
     ['config/parameter_file.cpp:2', '<QImage>']),
    ('platform widget code from config',
     {'config/drive_store.cpp': '#include "platform/dialogs.h"\n'}, 1,
     ['config/drive_store.cpp:1', 'platform/dialogs.h']),
    ('plain platform seam from link', {'link/exchange.cpp': '#include "platform/clock.h"\n'}, 0,
     []),
    ('named user-interface exception in link',
     {'link/connect_dialog.cpp': '#include <QComboBox>\n#include "platform/dialogs.h"\n'}, 0, []),
    ('include pointing up', {'link/exchange.cpp': '#include "scope/scope_window.h"\n'}, 1,
     ['link/exchange.cpp:1', 'scope/scope_window.h']),
]


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in {**BASE, **files}.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, code, fragments in CASES:
            with self.subTest(name):
                rc, lines = run_on(files)
                self.assertEqual(rc, code, lines)
                if code == 0:
                    self.assertEqual(lines, [])
                else:
                    self.assertEqual(len(lines), 1, lines)
                    for fragment in fragments:
                        self.assertIn(fragment, lines[0])

    def test_this_repository_is_clean(self):
        done = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (0, ''))


if __name__ == '__main__':
    unittest.main()
