#!/usr/bin/env python3
"""Writes CommandListData.cpp: the 413 catalogue rows.

The rows come from the two markdown tables of the command list (the rows with
a script prototype and the interface-only rows), taken cell by cell exactly as
they stand, and from CommandTexts.tsv (our short texts and the descriptions of
the rows with a prototype).

    generate_command_list_data.py <command list markdown> [output.cpp]
"""
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROW_COUNT = 413
NO_SYSVAR = 91
# The six rows whose command sets a system variable, by script name.
SYSVAR_OF_COMMAND = {
    "Debug.SetResetMode": 8,
    "Debug.SetConnectMode": 4,
    "Project.SetVDX": 9,
    "Project.SetBPType": 3,
    "Project.SetMemZoneRunning": 5,
    "Target.SetAccessWidth": 0,
}
FLAG_LETTERS = "EMQRVPU"
SIGNED_HEADER = "| Id | Signature | Arguments | Hot key | Action object name | Flags |"
UNSIGNED_HEADER = "| Id | Action object name | Hot key | Flags | Description |"


def cells(line):
    parts = line.strip().split("|")
    if len(parts) < 3 or parts[0] != "" or parts[-1] != "":
        raise ValueError("not a table row: " + line)
    return [p.strip() for p in parts[1:-1]]


def quoted(cell):
    """A cell holding one double-quoted text, or an empty cell."""
    if cell == "":
        return ""
    if len(cell) < 2 or cell[0] != '"' or cell[-1] != '"':
        raise ValueError("expected a quoted text: " + cell)
    return cell[1:-1]


def code(cell):
    if len(cell) < 2 or cell[0] != "`" or cell[-1] != "`":
        raise ValueError("expected a code name: " + cell)
    return cell[1:-1]


def flags(cell):
    letters, _, rest = cell.partition(",")
    rest = rest.strip()
    if rest not in ("", "no script function"):
        raise ValueError("unknown flag note: " + cell)
    letters = letters.strip()
    for ch in letters:
        if ch not in FLAG_LETTERS:
            raise ValueError("unknown flag letter: " + cell)
    return {ch: (ch in letters) for ch in FLAG_LETTERS}, rest == ""


def table_rows(lines, header):
    start = lines.index(header)
    if not lines[start + 1].startswith("|---"):
        raise ValueError("table without separator: " + header)
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append(cells(line))
    return rows


def script_name(signature):
    m = re.match(r"__api__ int ([A-Za-z0-9_.]+)\s*\(", signature)
    if not m:
        raise ValueError("unexpected prototype: " + signature)
    return m.group(1)


def read_texts(path):
    texts = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        parts = line.split("\t")
        ident = int(parts[0])
        short = parts[1]
        description = parts[2] if len(parts) > 2 else ""
        texts[ident] = (short, description)
    return texts


def c_string(text):
    if any(ord(ch) > 0x7E or ord(ch) < 0x20 for ch in text):
        raise ValueError("text outside printable ASCII: " + text)
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    lines = Path(sys.argv[1]).read_text(encoding="utf-8").splitlines()
    output = Path(sys.argv[2]) if len(sys.argv) > 2 else HERE / "CommandListData.cpp"
    texts = read_texts(HERE / "CommandTexts.tsv")

    rows = {}
    for c in table_rows(lines, SIGNED_HEADER):
        ident = int(c[0])
        signature = quoted(c[1])
        f, callback = flags(c[5])
        rows[ident] = dict(signature=signature, arguments=quoted(c[2]), hot_key=quoted(c[3]),
                           action=code(c[4]), flags=f, callback=callback,
                           description=None,
                           sysvar=SYSVAR_OF_COMMAND.get(script_name(signature), NO_SYSVAR))
    for c in table_rows(lines, UNSIGNED_HEADER):
        ident = int(c[0])
        if ident in rows:
            raise ValueError("row given twice: %d" % ident)
        f, _ = flags(c[3])
        rows[ident] = dict(signature="", arguments="", hot_key=quoted(c[2]), action=code(c[1]),
                           flags=f, callback=False, description=quoted(c[4]), sysvar=NO_SYSVAR)
    if sorted(rows) != list(range(ROW_COUNT)):
        raise ValueError("rows missing or extra")

    out = []
    out.append("// Written by generate_command_list_data.py from the command list and")
    out.append("// CommandTexts.tsv; edit those and run the script again.")
    out.append('#include "commands/CommandListData.h"')
    out.append("")
    out.append("// id, flags E M Q R V P U, script function, hot key, prototype, argument")
    out.append("// names, description, short text, action name, system variable")
    out.append("const CommandListRow kCommandListRows[COMMAND_COUNT] = {")
    for ident in range(ROW_COUNT):
        r = rows[ident]
        short, description = texts[ident]
        if r["description"] is None:
            if not description:
                raise ValueError("no description for row %d" % ident)
            r["description"] = description
        bits = ", ".join("1" if r["flags"][ch] else "0" for ch in FLAG_LETTERS)
        out.append("    {%d, %s, %s, %s, %s, %s, %s, %s, %s, %d}," % (
            ident, bits, "true" if r["callback"] else "false", c_string(r["hot_key"]),
            c_string(r["signature"]), c_string(r["arguments"]), c_string(r["description"]),
            c_string(short), c_string(r["action"]), r["sysvar"]))
    out.append("};")
    output.write_text("\n".join(out) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
