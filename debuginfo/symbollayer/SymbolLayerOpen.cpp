// Opening and closing the program's symbol database.
#include "debuginfo/DataReader.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/FileWorker.h"
#include "debuginfo/symbollayer/AddrRangeTree.h"
#include "debuginfo/symbollayer/BuildWorkers.h"
#include "debuginfo/symbollayer/CodeCounts.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolLayerTiming.h"
#include "debuginfo/symbollayer/SymbolLists.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "target/CoreModule.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The program image comes from the file the open holds: its loadable
// segments, without reading the file again. The blocks borrow the file's
// bytes: the core keeps a copy of its own.
void LoadProgramDataSegments(const QString& path)
{
    Core::ClearProgramImage();
    SetProgramImageLowestAddr(0);
    const YFile::DataBlockList blocks = YFile::ElfSegmentsToBlocks(Db().ProgramFile, true);
    if (blocks.isEmpty())
        return;
    std::vector<ProgramSection> sections;
    sections.reserve(blocks.size());
    const U32 machine = ELF_GetMachine();
    const U32 fileClass = static_cast<U32>(ELF_GetFileClassChecked(Db().ProgramFile));
    U64 lowestRun = ~U64(0);
    for (const DataBlock& block : std::as_const(blocks)) {
        ProgramSection s;
        s.loadAddress = block.loadAddress;
        s.runAddress = block.runAddress;
        s.size = std::min<U64>(block.size, static_cast<U64>(block.data.size()));
        s.machine = machine;
        s.fileClass = fileClass;
        s.bytes = reinterpret_cast<const U8*>(block.data.constData());
        sections.push_back(s);
        // The core keeps only sections with bytes; so does the bound.
        if (s.size != 0)
            lowestRun = std::min(lowestRun, s.runAddress);
    }
    Core::SetProgramImage(static_cast<U32>(sections.size()), sections.data());
    SetProgramImageLowestAddr(lowestRun == ~U64(0) ? 0 : lowestRun);
    const QByteArray text = path.toLocal8Bit();
    const size_t length = std::min<size_t>(static_cast<size_t>(text.size()), ProgramImagePathSize - 1);
    std::memcpy(Db().ProgramImagePath, text.constData(), length);
    Db().ProgramImagePath[length] = '\0';
}

} // namespace

void CloseProgramSymbols()
{
    QMutexLocker lock(&SymbolLayerMutex);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    std::shared_ptr<ProgramDatabase> closing = ProgramDatabase::MakeCurrent(nullptr);
    closing->CloseFile();
    const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
    closing.reset();
    const qint64 t2 = QDateTime::currentMSecsSinceEpoch();
    qDebug().noquote() << QStringLiteral("ELF_Close() after ms: ") + FormatInt64Grouped(t1 - t0, true);
    qDebug().noquote() << QStringLiteral("ELF-API Wrapper deinitialized after ms: ") + FormatInt64Grouped(t2 - t0, true);
}

namespace {
std::atomic<U32> g_readerConfigWord{0};
} // namespace

void SetProgramReaderConfigWord(U32 word)
{
    g_readerConfigWord.store(word);
    QMutexLocker lock(&SymbolLayerMutex);
    ELF_SetConfigWord(ELF_GetCurrentFile(), word);
}

U32 GetProgramReaderConfigWord()
{
    return g_readerConfigWord.load();
}

namespace {

// The reader settings of a program file opened now: the core module's
// description of the core while a plug-in is initialised, else the defaults.
ElfReaderSettings ProgramReaderSettings()
{
    ElfReaderSettings settings;
    settings.configWord = g_readerConfigWord.load();
    if (Core::IsInitialized()) {
        settings.core.instructionAlignment = Core::GetInstAlignment();
        settings.core.spRegisterIndex = Core::GetStaticInfo().SPRegIndex;
        settings.core.pcRegisterIndex = Core::GetStaticInfo().PCRegIndex;
    }
    return settings;
}

} // namespace

int OpenProgramSymbols(const QString& path)
{
    return OpenProgramSymbols(path, ProgramReaderSettings());
}

namespace {

// Builds the tables of the program in force (whose file is open) from its
// file. Caller holds SymbolLayerMutex.
void BuildProgramTables(const QString& path, bool current)
{
    Db().ProgramFilePath = path;
    Db().ProgramSourceLanguage = ELF_IsFileReady(Db().ProgramFile) ? Db().ProgramFile->sourceLanguage : 0;

    SymbolLayerTimer timer;
    const auto step = [&timer](const QString& text) { qDebug() << text << timer.Text(); };

    // Only the current program is the target's: another file read beside it
    // leaves the core's image alone.
    if (current) {
        LoadProgramDataSegments(path);
        step(QStringLiteral("Initialized program data segments: "));
    }
    // The ELF symbol list reads the symbol table alone and writes lists of
    // its own: it is built beside the source file paths and the
    // debug-information lists, whose line comes after its own. The line
    // table needs it (it drops rows below the lowest function).
    RunBesideBuild(BuildElfSymbolList, [&step] {
        RegisterLineRecordFiles();
        step(QStringLiteral("Initialized source file paths found in source line mapping information: "));
        RegisterCompileUnitFiles();
        step(QStringLiteral("Initialized source file paths found in DWARF debug information: "));
        BuildDebugInfoLists();
    });
    step(QStringLiteral("Initialized ELF debug symbol list: "));
    step(QStringLiteral("Initialized DWARF debug symbol lists: "));
    BuildLineTable();
    qDebug() << QStringLiteral("Initialized source line mapping information (") << Db().LineAddrList.size()
             << QStringLiteral(" items): ") << timer.Text();
    // A function the file gave no size ends at the end of the code its line
    // table covers too, if that comes first: the reader sized it from the
    // symbols alone, before the line table was known.
    ELF_BoundUnsizedFunctions(Db().ProgramFile, [](U64 value) {
        const U64 start = ELF_RelocateStartAddr(value);
        const U64 end = start == U64_ALL_ONES ? U64_ALL_ONES : LineCodeEndAt(start);
        return end == U64_ALL_ONES ? end : value + (end - start);
    });
    ExpansionPieces expansions;
    BuildInlineExpansions(GetCallSiteLoc, expansions);
    step(QStringLiteral("Initialized function inline expansions: "));
    FunctionFacts functions;
    BuildFunctionList(functions);
    step(QStringLiteral("Initialized functions list: "));
    FillFunctionRangeRecords(functions, expansions);
    expansions = ExpansionPieces();
    DeferFunctionRangeTree();
    step(QStringLiteral("Initialized function interval tree: "));
    BuildFunctionsByFile(functions);
    step(QStringLiteral("Initialized file function mapping: "));
    // The file address ranges came with the file function mapping.
    step(QStringLiteral("Initialized file address ranges: "));
    // Call-frame rules are read from the reader on demand: nothing to build.
    step(QStringLiteral("Initialized call frame information: "));

    qDebug() << "ELF-API wrapper initialized in" << timer.Text();
    qDebug() << "Function count: " << Db().FunctionList.size();
    qDebug() << "Global variable count: " << Db().GlobalVariableList.size();

    Db().GlobalSymbolList = Db().GlobalVariableList + Db().FunctionList + Db().NamespaceList + Db().CompileUnitList;
    Db().ProgramSymbolsReady = true;
}

} // namespace

int OpenProgramSymbols(const QString& path, const ElfReaderSettings& settings)
{
    QMutexLocker lock(&SymbolLayerMutex);
    CloseProgramSymbols();

    // The file system's own encoding, so that any path the user can open
    // reaches the reader unchanged.
    const QByteArray text = QFile::encodeName(path);
    if (ELF_IsOpenOrCloseInProgress())
        return -1;
    ElfFile* file = ELF_Open(text.constData(), true, settings);
    if (!file)
        return -1;
    auto program = std::make_shared<ProgramDatabase>();
    program->ProgramFile = file;
    program->CoreItems = std::make_unique<Core::ProgramItems>(file);
    // The build steps below fill the current program.
    ProgramDatabase::MakeCurrent(std::move(program));
    // The opener hands the core module its part of the program.
    if (Core::AttachProgram(Db().CoreItems.get()) != 0) {
        CloseProgramSymbols();
        return -1;
    }
    BuildProgramTables(path, true);
    return 0;
}

std::shared_ptr<ProgramDatabase> OpenProgramDatabaseBeside(const QString& path)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const QByteArray text = QFile::encodeName(path);
    if (ELF_IsOpenOrCloseInProgress())
        return {};
    // The open makes its file the reader's current and program file: the
    // open program stays both.
    ElfFile* const previousCurrent = ELF_GetCurrentFile();
    ElfFile* const previousProgram = ELF_GetDebugProgramFile();
    ElfFile* file = ELF_Open(text.constData(), true, ProgramReaderSettings());
    ELF_SetCurrentFile(previousCurrent);
    ELF_SetDebugProgramFile(previousProgram);
    if (!file)
        return {};
    auto program = std::make_shared<ProgramDatabase>();
    program->ProgramFile = file;
    {
        const ProgramDatabaseScope scope(program);
        BuildProgramTables(path, false);
    }
    return program;
}

QString GetProgramFilePath()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return Db().ProgramFilePath;
}

int GetProgramEndianness()
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!Db().ProgramFile || ELF_FindSlot(Db().ProgramFile) < 0)
        return 2;
    return ELF_GetEndianness(Db().ProgramFile);
}

QByteArray GetProgramBuildId()
{
    QMutexLocker lock(&SymbolLayerMutex);
    const ElfFile* file = Db().ProgramFile;
    if (!file || ELF_FindSlot(file) < 0)
        return {};
    const int section = ELF_FindSection(file, ".note.gnu.build-id");
    if (section < 0)
        return {};
    const U8* data = ELF_GetSectionData(file, U32(section));
    const DataReader notes(data, data ? ELF_GetSectionSize(file, U32(section)) : 0, ELF_GetEndianness(file) != 1);
    // Notes of {name size, description size, type, name, description}, the
    // name and the description each padded to 4 bytes.
    constexpr U32 kBuildIdNote = 3;
    DataCursor at;
    while (at.ok() && at.offset() < notes.size()) {
        const U32 nameSize = notes.u32(at);
        const U32 descriptionSize = notes.u32(at);
        const U32 type = notes.u32(at);
        const U8* name = notes.bytes(at, nameSize);
        notes.skip(at, (4 - nameSize % 4) % 4);
        const U8* description = notes.bytes(at, descriptionSize);
        notes.skip(at, (4 - descriptionSize % 4) % 4);
        if (at.ok() && type == kBuildIdNote && nameSize == 4 && std::memcmp(name, "GNU", 4) == 0 && descriptionSize > 0)
            return QByteArray(reinterpret_cast<const char*>(description), qsizetype(descriptionSize));
    }
    return {};
}
