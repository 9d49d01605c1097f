#pragma once
// Just enough of an ELF reader for the plug-in tests: loadable segments,
// section addresses and symbols of a 32-bit program, every read bounds-checked.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

class ElfImage {
public:
    struct Segment {
        uint64_t address;      // where the program sees the bytes
        uint64_t loadAddress;  // where they are downloaded
        QByteArray bytes;
    };
    struct Symbol {
        QString name;
        uint64_t value;
        uint64_t size;
        bool isFunction;
    };

    // False (with Error()) when the file cannot be read or is no 32-bit ELF.
    bool Load(const QString& path);

    QString Error() const { return error_; }
    bool BigEndian() const { return big_; }
    uint16_t Machine() const { return machine_; }
    uint64_t Entry() const { return entry_; }
    QByteArray Header() const { return data_.left(52); }
    const QVector<Segment>& Segments() const { return segments_; }
    const QVector<Symbol>& Symbols() const { return symbols_; }
    // Address and size of a section by name; false when there is none.
    bool Section(const QString& name, uint64_t* address, uint64_t* size) const;
    // Bytes at a loaded address (from the segments).
    QByteArray Bytes(uint64_t address, uint32_t length) const;

private:
    uint32_t U32(qsizetype offset) const;
    uint16_t U16(qsizetype offset) const;
    bool InFile(qsizetype offset, qsizetype size) const;

    struct SectionInfo {
        QString name;
        uint32_t type;
        uint64_t address;
        uint64_t offset;
        uint64_t size;
        uint32_t link;
    };

    QByteArray data_;
    QString error_;
    bool big_ = false;
    uint16_t machine_ = 0;
    uint64_t entry_ = 0;
    QVector<Segment> segments_;
    QVector<SectionInfo> sections_;
    QVector<Symbol> symbols_;
};
