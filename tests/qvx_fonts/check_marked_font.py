"""Checks a marked font against its original with fontTools, independently of the marking code.

check_marked_font.py ORIGINAL MARKED [NAME_ID=TEXT ...]
Prints the marked family the original's names call for on the first line, then one line per fault;
exits 1 when there is a fault.
"""
import struct
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.sfnt import calcChecksum

MARKED = {1: " (qvx)", 4: " (qvx)", 16: " (qvx)", 6: "-QVX"}


def expected_family(names, overrides):
    for name_id in (16, 1):
        for platform in (3, None):
            for record in names:
                if record.nameID == name_id and platform in (None, record.platformID):
                    return overrides.get(name_id, record.toUnicode()) + " (qvx)"
    return ""


def main():
    original_path, marked_path = sys.argv[1:3]
    overrides = {int(k): v for k, v in (arg.split("=", 1) for arg in sys.argv[3:])}
    faults = []
    data = open(marked_path, "rb").read()
    count = struct.unpack(">H", data[4:6])[0]
    for index in range(count):
        tag, checksum, offset, length = struct.unpack(">4sIII", data[12 + 16 * index:28 + 16 * index])
        table = data[offset:offset + length]
        if tag == b"head":
            table = table[:8] + b"\0\0\0\0" + table[12:]
        if calcChecksum(table) != checksum:
            faults.append(f"table {tag.decode()} checksum {checksum:#010x} != {calcChecksum(table):#010x}")
    if calcChecksum(data) != 0xB1B0AFBA:
        faults.append(f"file sum {calcChecksum(data):#010x}")

    before = TTFont(original_path)["name"].names
    after = TTFont(marked_path)["name"].names
    if len(before) != len(after):
        faults.append(f"{len(before)} name records became {len(after)}")
    for old, new in zip(before, after):
        key = (old.platformID, old.platEncID, old.langID, old.nameID)
        if key != (new.platformID, new.platEncID, new.langID, new.nameID):
            faults.append(f"record {key} became {(new.platformID, new.platEncID, new.langID, new.nameID)}")
        elif old.nameID in MARKED:
            text = old.toUnicode() if old.nameID == 6 else overrides.get(old.nameID, old.toUnicode())
            if new.toUnicode() != text + MARKED[old.nameID]:
                faults.append(f"record {key} reads {new.toUnicode()!r}")
        elif old.string != new.string:
            faults.append(f"record {key} changed its bytes")
    print(expected_family(before, overrides))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


sys.exit(main())
