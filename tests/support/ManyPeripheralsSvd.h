#pragma once
// A CMSIS-SVD device of many peripherals, for the tests and benchmarks that
// need a large register description file: peripheral Pn at 0x40000000 +
// n x 0x100 holds one register R of two fields, LO (bits 0-3) and HI (bits
// 4-7), so the file has as many registers as peripherals.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace qtest_support {

inline QByteArray ManyPeripheralsSvdText(int peripherals)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<device schemaVersion=\"1.3\"><name>MANY</name>"
                      "<addressUnitBits>8</addressUnitBits><width>32</width><size>32</size>"
                      "<access>read-write</access><resetValue>0</resetValue>\n<peripherals>\n";
    text.reserve(qsizetype(peripherals) * 260 + 300);
    for (int p = 0; p < peripherals; ++p) {
        text += "<peripheral><name>P" + QByteArray::number(p) + "</name><baseAddress>0x"
                + QByteArray::number(0x40000000ull + quint64(p) * 0x100, 16)
                + "</baseAddress><registers><register><name>R</name><addressOffset>0</addressOffset><fields>"
                  "<field><name>LO</name><bitOffset>0</bitOffset><bitWidth>4</bitWidth></field>"
                  "<field><name>HI</name><bitOffset>4</bitOffset><bitWidth>4</bitWidth></field>"
                  "</fields></register></registers></peripheral>\n";
    }
    text += "</peripherals></device>\n";
    return text;
}

// False when the file cannot be written whole.
inline bool WriteManyPeripheralsSvd(const QString& path, int peripherals)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = ManyPeripheralsSvdText(peripherals);
    return file.write(text) == text.size();
}

} // namespace qtest_support
