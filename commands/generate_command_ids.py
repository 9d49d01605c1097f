#!/usr/bin/env python3
"""Writes CommandIds.h: a named constant for each catalogue id, named after
the row's action without its "action" prefix, read from CommandListData.cpp.

    generate_command_ids.py [CommandListData.cpp] [output.h]
"""
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROW = re.compile(r'^\s*\{(\d+), .*"action(\w+)", \d+\},$', re.M)


def main():
    source = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE / "CommandListData.cpp"
    target = Path(sys.argv[2]) if len(sys.argv) > 2 else HERE / "CommandIds.h"
    rows = ROW.findall(source.read_text())
    if len(rows) != 413 or len({name for _, name in rows}) != len(rows):
        raise SystemExit("expected 413 rows with distinct action names")
    lines = [
        "#pragma once",
        "// Written by generate_command_ids.py from CommandListData.cpp; run it",
        "// again when the rows change. The catalogue id of each command, named",
        "// after the row's action without its \"action\" prefix.",
        "",
        "namespace CommandId {",
    ]
    lines += ["constexpr int %s = %s;" % (name, number) for number, name in rows]
    lines += ["} // namespace CommandId", ""]
    target.write_text("\n".join(lines))


if __name__ == "__main__":
    main()
