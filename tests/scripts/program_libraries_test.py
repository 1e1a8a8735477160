#!/usr/bin/env python3
"""The shared libraries each program asks for, read from its ELF dynamic section (the DT_NEEDED
entries, what `readelf -d` lists as NEEDED): servolyn-cli runs on Qt Core and Qt SerialPort and
names no Qt Widgets or Qt Gui library; the window program, read the same way, names both, so an
empty or misread list cannot pass.
Usage: program_libraries_test.py SERVOLYN_CLI SERVOLYN"""
import struct, sys, unittest

SHT_DYNAMIC = 6
DT_NULL, DT_NEEDED = 0, 1


def needed_libraries(path):
    """The DT_NEEDED names of a 64-bit little-endian ELF file."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'\x7fELF' or data[4] != 2 or data[5] != 1:
        raise ValueError(f'{path}: not a 64-bit little-endian ELF file')
    shoff, = struct.unpack_from('<Q', data, 0x28)
    shentsize, shnum = struct.unpack_from('<HH', data, 0x3A)
    sections = [struct.unpack_from('<IIQQQQIIQQ', data, shoff + i * shentsize)
                for i in range(shnum)]
    names = []
    for _, kind, _, _, offset, size, link, _, _, entsize in sections:
        if kind != SHT_DYNAMIC:
            continue
        strings = sections[link][4]
        for at in range(offset, offset + size, entsize or 16):
            tag, value = struct.unpack_from('<qQ', data, at)
            if tag == DT_NULL:
                break
            if tag == DT_NEEDED:
                end = data.index(b'\0', strings + value)
                names.append(data[strings + value:end].decode())
    return names


def qt_modules(names):
    """'Core', 'Widgets', ... of the Qt 6 libraries among `names`."""
    return {n[len('libQt6'):].split('.so')[0] for n in names if n.startswith('libQt6')}


class ProgramLibraries(unittest.TestCase):
    def test_command_line_on_core_and_serial_port_only(self):
        modules = qt_modules(needed_libraries(CLI))
        self.assertIn('Core', modules)
        self.assertIn('SerialPort', modules)
        self.assertEqual(modules & {'Widgets', 'Gui'}, set(),
                         f'servolyn-cli links {sorted(modules)}')

    def test_window_program_read_the_same_way_names_widgets_and_gui(self):
        modules = qt_modules(needed_libraries(WINDOWS))
        self.assertTrue({'Core', 'Gui', 'Widgets'} <= modules, sorted(modules))


if __name__ == '__main__':
    CLI, WINDOWS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
