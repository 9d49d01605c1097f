#!/usr/bin/env python3
"""Writes a large CMSIS-SVD file of made-up peripherals, and with --expected
the register and field list an independent reading of it with xml.etree
gives: one line per field (or per register without fields),

    <peripheral> <register> 0x<address> <field> 0x<mask>

sorted. The file uses what real device files use: device defaults,
derivedFrom with and without registers of their own, peripheral groups,
clusters (also arrays of them), register and field arrays with dimIndex
lists and ranges, and the three ways of writing a bit range.

    gen_large_svd.py --out big.svd --peripherals 300 --registers 60
    gen_large_svd.py --out small.svd --peripherals 20 --registers 12 --expected small.txt
"""
import argparse
import random
import re
import xml.etree.ElementTree as ET


def write_svd(path, peripherals, registers, seed):
    rnd = random.Random(seed)
    out = ['<?xml version="1.0" encoding="utf-8"?>\n<device schemaVersion="1.3">\n',
           '  <name>LARGE_DEVICE</name>\n  <description>Generated device</description>\n',
           '  <addressUnitBits>8</addressUnitBits>\n  <width>32</width>\n  <size>32</size>\n',
           '  <access>read-write</access>\n  <resetValue>0x00000000</resetValue>\n  <peripherals>\n']
    with_registers = []
    for p in range(peripherals):
        name = "PER%d" % p
        base = 0x40000000 + p * 0x10000
        derived = with_registers and rnd.random() < 0.25
        attrs = ' derivedFrom="%s"' % rnd.choice(with_registers) if derived else ""
        out.append('    <peripheral%s>\n      <name>%s</name>\n' % (attrs, name))
        out.append('      <description>Peripheral  %d with   blanks</description>\n' % p)
        if rnd.random() < 0.5:
            out.append('      <groupName>GRP%d</groupName>\n' % rnd.randrange(max(2, peripherals // 8)))
        out.append('      <baseAddress>0x%08X</baseAddress>\n' % base)
        if derived and rnd.random() < 0.5:
            out.append('    </peripheral>\n')
            continue
        with_registers.append(name)
        out.append('      <registers>\n')
        offset = 0
        for r in range(registers):
            kind = r % 6
            if kind == 4:
                # A cluster array with two registers of its own.
                out.append('        <cluster>\n          <dim>%d</dim>\n          <dimIncrement>0x40</dimIncrement>\n'
                           '          <name>CL%d[%%s]</name>\n          <addressOffset>0x%X</addressOffset>\n'
                           % (rnd.randrange(1, 4), r, 0x1000 + r * 0x100))
                for c in range(2):
                    out.append(register_text("CR%d_%d" % (r, c), c * 4, rnd, '          '))
                out.append('        </cluster>\n')
                continue
            if kind == 5:
                # A plain cluster holding a nested one.
                out.append('        <cluster>\n          <name>PL%d</name>\n          <addressOffset>0x%X</addressOffset>\n'
                           % (r, 0x2000 + r * 0x100))
                out.append(register_text("PR%d" % r, 8, rnd, '          '))
                out.append('          <cluster>\n            <name>IN%d</name>\n            <addressOffset>0x20</addressOffset>\n'
                           % r)
                out.append(register_text("IR%d" % r, 4, rnd, '            '))
                out.append('          </cluster>\n        </cluster>\n')
                continue
            dim = ''
            rname = 'R%d' % r
            if kind == 3:
                choice = rnd.randrange(3)
                index = ['', '<dimIndex>0-3</dimIndex>', '<dimIndex>A,B,C,D</dimIndex>'][choice]
                dim = '<dim>4</dim><dimIncrement>4</dimIncrement>%s' % index
                rname = 'ARR%d%%s' % r
            out.append(register_text(rname, offset, rnd, '        ', dim))
            offset += 16 if dim else 4
        out.append('      </registers>\n')
        out.append('    </peripheral>\n')
    out.append('  </peripherals>\n</device>\n')
    with open(path, 'w') as f:
        f.write(''.join(out))


def register_text(name, offset, rnd, indent, dim=''):
    s = ['%s<register>%s<name>%s</name><description>Register %s</description>'
         '<addressOffset>0x%X</addressOffset>\n' % (indent, dim, name, name, offset)]
    if rnd.random() < 0.8:
        s.append('%s  <fields>\n' % indent)
        bit = 0
        while bit < 30:
            width = rnd.randrange(1, 5)
            form = rnd.randrange(4)
            if form == 0:
                rng = '<bitOffset>%d</bitOffset><bitWidth>%d</bitWidth>' % (bit, width)
            elif form == 1:
                rng = '<lsb>%d</lsb><msb>%d</msb>' % (bit, bit + width - 1)
            elif form == 2:
                rng = '<bitRange>[%d:%d]</bitRange>' % (bit + width - 1, bit)
            else:
                # A field array: instances keep the width and step by the increment.
                rng = ('<dim>2</dim><dimIncrement>%d</dimIncrement><bitOffset>%d</bitOffset><bitWidth>%d</bitWidth>'
                       % (width, bit, width))
                s.append('%s    <field><name>FA%d_%%s</name>%s</field>\n' % (indent, bit, rng))
                bit += 2 * width
                continue
            s.append('%s    <field><name>F%d</name>%s</field>\n' % (indent, bit, rng))
            bit += width + rnd.randrange(2)
        s.append('%s  </fields>\n' % indent)
    s.append('%s</register>\n' % indent)
    return ''.join(s)


# ---- the independent reading -------------------------------------------------

def child(e, name):
    for c in e:
        if isinstance(c.tag, str) and c.tag.lower() == name.lower():
            return c
    return None


def children(e, name):
    return [c for c in e if isinstance(c.tag, str) and c.tag.lower() == name.lower()]


def number(text):
    t = text.replace('+', '').strip()
    factor = {'k': 10**3, 'm': 10**6, 'g': 10**9, 't': 10**12}.get(t[-1:].lower(), 1)
    if factor != 1:
        t = t[:-1]
    if t.startswith('#') and re.fullmatch('[01]+', t[1:]):
        return int(t[1:], 2) * factor
    if t.lower().startswith('0x'):
        return int(t[2:], 16) * factor
    # CMSIS-SVD numbers are decimal unless 0x or #: a leading 0 is no octal.
    return int(t, 10) * factor


def num_child(e, name, default=None):
    c = child(e, name)
    return number(c.text or '') if c is not None else default


def dim_names(e, template, max_increment=1024):
    if e.find('dim') is None:
        return None
    dim = num_child(e, 'dim', 0)
    inc = num_child(e, 'dimIncrement', 0)
    if inc == 0 or inc > max_increment:
        return None
    idx = child(e, 'dimIndex')
    labels = []
    if idx is not None:
        m = re.fullmatch(r'\s*(\w+)\s*-\s*(\w+)\s*', idx.text)
        labels = ([str(i) for i in range(int(m.group(1)), int(m.group(2)) + 1)]
                  if m and m.group(1).isdigit() and m.group(2).isdigit()
                  else [label.strip() for label in idx.text.split(',')])
    return [(i, inc, labels[i] if i < len(labels) else str(i)) for i in range(dim)]


def fields_of(reg):
    out = []
    container = child(reg, 'fields')
    for f in children(container, 'field') if container is not None else []:
        name = child(f, 'name').text
        if child(f, 'bitOffset') is not None and child(f, 'bitWidth') is not None:
            off, width = num_child(f, 'bitOffset'), num_child(f, 'bitWidth')
        elif child(f, 'lsb') is not None and child(f, 'msb') is not None:
            off, width = num_child(f, 'lsb'), num_child(f, 'msb') - num_child(f, 'lsb') + 1
        else:
            hi, lo = child(f, 'bitRange').text.strip('[]').split(':')
            off, width = int(lo), int(hi) - int(lo) + 1
        inst = dim_names(f, name)
        if inst is None:
            out.append((name, ((1 << width) - 1) << off))
        else:
            for i, inc, label in inst:
                out.append((name.replace('%s', label), ((1 << width) - 1) << (off + inc * i)))
    return out


def registers_of(container, offset, instance, out, prefix=''):
    """Registers by their path below the peripheral: a named cluster (each
    instance of an array) is a level of its own; an unnamed one lends its
    instance number to its registers' names."""
    for r in children(container, 'register'):
        name = prefix + child(r, 'name').text
        if instance >= 0:
            name += '_%d' % instance
        off = num_child(r, 'addressOffset', 0) + offset
        fields = fields_of(r)
        inst = dim_names(r, name)
        if inst is None:
            out.append((name, off, fields))
        else:
            for i, inc, label in inst:
                out.append((name.replace('%s', label), off + inc * i, fields))
    running = 0
    for c in children(container, 'cluster'):
        if child(c, 'addressOffset') is not None:
            running = offset + num_child(c, 'addressOffset')
        cname = child(c, 'name').text.strip() if child(c, 'name') is not None else ''
        inst = dim_names(c, '', max_increment=float('inf'))
        if inst is None:
            registers_of(c, running, -1, out, prefix + cname + '.' if cname else prefix)
        else:
            for i, inc, label in inst:
                if cname:
                    level = cname.replace('%s', label) if '%s' in cname else cname + label
                    registers_of(c, running + inc * i, -1, out, prefix + level + '.')
                else:
                    registers_of(c, running + inc * i, i, out, prefix)


def expected_lines(path):
    root = ET.parse(path).getroot()
    peripherals = {}
    order = []
    elements = children(child(root, 'peripherals'), 'peripheral')
    for derived_pass in (False, True):
        for p in elements:
            if ('derivedFrom' in p.attrib) != derived_pass:
                continue
            name = child(p, 'name').text
            if derived_pass:
                base = peripherals.get(p.attrib['derivedFrom'])
                if base is None:
                    continue
                regs = list(base[1])
                address = base[0]
            else:
                regs, address = [], 0
            if child(p, 'baseAddress') is not None:
                address = num_child(p, 'baseAddress')
            if child(p, 'registers') is not None:
                regs = []
                registers_of(child(p, 'registers'), 0, -1, regs)
            peripherals[name] = (address, regs)
            order.append(name)
    lines = []
    for name, (address, regs) in peripherals.items():
        for rname, off, fields in regs:
            if not fields:
                lines.append('%s %s 0x%X - 0x0' % (name, rname, address + off))
            for fname, mask in fields:
                lines.append('%s %s 0x%X %s 0x%X' % (name, rname, address + off, fname, mask))
    return sorted(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--out', required=True)
    ap.add_argument('--peripherals', type=int, default=300)
    ap.add_argument('--registers', type=int, default=60)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--expected', help='write the xml.etree reading of the file here')
    args = ap.parse_args()
    write_svd(args.out, args.peripherals, args.registers, args.seed)
    if args.expected:
        with open(args.expected, 'w') as f:
            f.write('\n'.join(expected_lines(args.out)) + '\n')


if __name__ == '__main__':
    main()
