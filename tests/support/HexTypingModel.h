#pragma once
// What typing hex digits into a memory window's items leaves in memory, for
// the tests that type them: each key replaces one digit of the item's shown
// text (highest byte first on a little-endian item), and the digit after an
// item's last is the next item's first.
#include <QByteArray>
#include <QString>

namespace qtest_support {

// Memory after `typed` from shown digit `digit` of the item at offset
// `item`, items of `itemBytes`. The last item typed into counts only when
// `partWritten` (the edit was confirmed) or its last digit was typed.
inline QByteArray HexTypedMemory(QByteArray memory, qsizetype item, int itemBytes, bool bigEndian, int digit,
                                 const QString& typed, bool partWritten)
{
    const QByteArray before = memory;
    for (const QChar key : typed) {
        const int shown = digit / 2;
        const qsizetype byte = item + (bigEndian ? shown : itemBytes - 1 - shown);
        const int nibble = QString(key).toInt(nullptr, 16);
        const int old = static_cast<unsigned char>(memory[byte]);
        memory[byte] = char(digit % 2 == 0 ? (old & 0x0F) | (nibble << 4) : (old & 0xF0) | nibble);
        if (++digit == 2 * itemBytes) {
            digit = 0;
            item += itemBytes;
        }
    }
    if (digit != 0 && !partWritten) {
        for (int k = 0; k < itemBytes; ++k)
            memory[item + k] = before[item + k];
    }
    return memory;
}

} // namespace qtest_support
