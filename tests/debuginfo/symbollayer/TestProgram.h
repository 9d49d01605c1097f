#pragma once
// A program object of the test's own, current while the fixture lives. The
// build steps and queries under test fill and read it; it goes whole, its
// file included, when the fixture does, so no table outlives the test.
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"

#include <QMutexLocker>
#include <QString>

#include <memory>

// A Thumb core's description (instruction alignment 2, SP r13, PC r15), as
// the core module hands it over.
inline const ElfReaderSettings ThumbCore{{2, 13, 15}};

class TestProgram {
public:
    TestProgram()
    {
        QMutexLocker lock(&SymbolLayerMutex);
        ProgramDatabase::MakeCurrent(std::make_unique<ProgramDatabase>());
    }
    ~TestProgram()
    {
        QMutexLocker lock(&SymbolLayerMutex);
        ProgramDatabase::MakeCurrent(nullptr);
    }
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;

    // A fresh program over the file, opened with its debug information but
    // without the database's build steps; the previous program goes whole.
    bool Open(const QString& elf, const ElfReaderSettings& settings = {})
    {
        QMutexLocker lock(&SymbolLayerMutex);
        ProgramDatabase::MakeCurrent(std::make_unique<ProgramDatabase>());
        Db().ProgramFile = ELF_Open(elf.toUtf8().constData(), true, settings);
        return Db().ProgramFile != nullptr;
    }
};
