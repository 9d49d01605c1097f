#pragma once
// The core module: the host-side layer between the debugger and the loaded
// core support plug-in. It keeps what the debugger knows about the target
// core and the loaded program (program image, static core description,
// register tables, instruction cache, data items from the mapping symbols)
// and answers instruction, item, symbol and vector-table questions from it.
// Plain functions over one module-wide state.
//
// Initialisation, reconfiguration and shutdown run under the plug-in host's
// mutex (CorePluginHost.h); the tables are written only there and when a
// program is opened. Queries may run on the user-interface thread and the
// device thread.
#include "debuginfo/ProgramSection.h"
#include "foundation/TypedValueText.h"
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"

#include <memory>

struct ElfFile;

namespace Core {

namespace detail {
struct ProgramData;
}

// ---- The open program's part -------------------------------------------
// What the module keeps of one open program: its image and the data items of
// its file. The open program's object owns it and attaches it while that
// program is current; the functions below work on the attached one.
class ProgramItems {
public:
    explicit ProgramItems(const ElfFile* file);
    // Detaches itself when still attached.
    ~ProgramItems();
    ProgramItems(const ProgramItems&) = delete;
    ProgramItems& operator=(const ProgramItems&) = delete;

    const ElfFile* File() const;
    detail::ProgramData& Data() { return *m_data; }

private:
    std::unique_ptr<detail::ProgramData> m_data;
};

// Attaches the program (null: none) and, while a plug-in is initialised,
// builds its data items; 0, or -1 when the items cannot be built.
int AttachProgram(ProgramItems* program);
// Detaches the program if it is the attached one.
void DetachProgram(ProgramItems* program);

// ---- Program image ------------------------------------------------------
// The attached program's image. Copies every section of non-zero size
// (record and bytes); -1 for a null array, a count of 0 or no attached
// program (the image is cleared either way).
int SetProgramImage(U32 count, const ProgramSection* sections);
void ClearProgramImage();
// The lowest run address among the image's sections; 0 without an image.
U64 GetProgramImageLowestRun();
U32 GetProgramSectionCount();
// The record of image section index (run address, size, bytes); false out
// of range.
bool GetProgramSection(U32 index, ProgramSection* out);
// Host pointer to the bytes, or null (length 0, no image, or the range not
// wholly inside one section).
const U8* MapProgramAddr(U64 address, U64 length);
// Bytes of the module's program file itself: length copied, 0 for length 0,
// -1 when the file does not back the whole range.
int CopyProgramBytes(U64 address, U32 length, U8* destination);
int ReadProgramBytes(uint64_t address, uint32_t length, uint8_t* destination);
// Values of 2, 4 and 8 bytes assembled in the program's code byte order.
int ReadProgramValue(U64 address, U32 length, U64* value);
U32 GetSectionMode(U64 address);
U32 GetPointerSize(U64 address);

// ---- Initialisation -------------------------------------------------------
// Loads the plug-in the configuration names and reads its description; 0,
// or -1 with the module shut down.
int InitStaticCoreInfo(const CoreConfig* config);
// Keeps the plug-in loaded: Reconfigure, then the description and caches
// again. 0, the plug-in's non-zero Reconfigure answer, or -1.
int ReconfigureStaticCoreInfo(const CoreConfig* config);
int CheckStaticCoreInfo(const CoreStaticInfo& info);
int SetupCaches();
int Shutdown();
bool IsInitialized();

// What the plug-in reported and was configured with; zeroed while no
// plug-in is initialised.
const CoreStaticInfo& GetStaticInfo();
const CoreConfig& GetConfig();
// The plug-in's operation table (every slot null while none is loaded).
const CORE_PLUGIN_API& GetPluginApi();
U32 GetInstAlignment();
U32 GetMinInstLength();
U32 GetMaxInstLength();
// The address size in bytes, 4 while no plug-in reports one; and the hex
// digits an address is shown with (two per byte).
U32 GetAddressSize();
int GetAddressHexDigits();
// The longest instruction in bytes; 4 when the plug-in reports none (the
// neutral description without a plug-in says 1).
U32 GetMaxInstLengthOrDefault();
// 1 = big endian (the program's, from the plug-in's reading of its header).
U32 GetCodeByteOrder();

// ---- Plug-in binding (under the plug-in host's mutex) ---------------------
int LoadPlugin(const CoreConfig* config);
int LoadPluginFunctions();
int InitPluginApi(U32 coreId);
void UnloadPlugin();
bool IsPluginLoaded();

// ---- Register tables -----------------------------------------------------
int AllocRegisterState();
void FreeRegisterState();
int BuildRegIndexMap();
int ResizeFrameRegCache(U32 frames, U32 registers);
void FreeFrameRegCache();
int AllocFrameRegs(U32 row, U32 frame);
int ResetFrameRegs(U32 row, U32 frame);
// Marks every register not available in the frames of the row that have
// been used (whose arrays exist), making none: a pass starts from these.
int ResetFrameRegsInUse(U32 row);
int SetFrameReg(U32 row, U32 frame, U32 reg, const U8* value8, U8 state);
int CopyFrameRegs(U32 count, CoreRegTable* destination, const CoreRegTable* source);
int ClearRegTable(CoreRegTable* table);
CoreRegTable* GetCurrentRegTable();
// Row 0: the frames being unwound; row 1: the frames on display. Null when
// the cache is not allocated.
CoreRegTable* GetFrameRegTables(U32 row);
U32 GetFrameRegCacheFrames();
// Forward map (core register number -> probe register index) and reverse
// map; -1 where there is none.
int GetProbeRegIndex(U32 reg);
int GetCoreRegNumber(U32 probeIndex);

// ---- Instructions ----------------------------------------------------------
int AnalyzeInstWithPlugin(U32 mode, U64 address, INST_INFO* info);
int GetInstInfo(U64 address, INST_INFO* info);
U64 AnalyzeAdd(U64 start, U64 end, const U8* bytes);
bool IsInstructionAt(U64 address);
// The same test as a decoding callback (the call-graph builder's form).
int IsInstructionAtCallback(U64 address);
int FindNextInstAddr(U64 address, U64* next);
U32 GetItemSize(U64 address);
bool IsStraightLineRange(U64 start, U64 end);
int GetInstAsmText(U64 address, char* buffer, U32 capacity);
int GetInstEncodingText(U64 address, char* buffer, U32 capacity);
int GetItemAsmText(U64 address, char* buffer, U32 capacity);
int GetItemEncodingText(U64 address, char* buffer, U32 capacity);
U32 ClampItemSize(U64 address, U32 size);
// The address the disassembly view keeps at its top; all ones: none.
void SetDisplayAnchorAddress(U64 address);
void SwapBytes(U32 size, void* out, const void* in);
U32 GetBaseTypeSize(U32 typeCode, U32 kind);
// The plug-in's whole base-type record; -1 (record zeroed) without the slot.
int GetBaseTypeInfo(U32 typeCode, U32 kind, CORE_BASE_TYPE_INFO* info);
// The typed value text's base-type record over GetBaseTypeInfo (context =
// kind); left zeroed while no plug-in is initialised. The program's
// foundation services answer with it.
void TypedValueTypeOfCore(U64 context, U32 typeCode, TypedValueTypeInfo* info);
// Drops every cached instruction record.
void ClearInstructionCache();

// ---- Data items and symbols ---------------------------------------------
// The items are rebuilt and looked up under one lock: a rebuild waits for
// the lookups under way, and lookups wait for the rebuild.
// Rebuilds the attached program's items from its file; -1 without one.
int BuildDataItems();
void FreeDataItems();
// The attached program's file; null without one.
const ElfFile* GetProgramFile();
U32 GetDataItemCount();
// The item at a position: its address, kind and name; false out of range.
bool GetDataItem(U32 position, U64* address, U8* kind, const char** name);
I64 FindDataItemIndex(U64 address);
I64 FindDataItem(U64 address);
bool IsDataAddr(U64 address);
U64 GetDistanceToNextItem(U64 address);
U32 GetDataItemSize(U64 address);
I64 FindSymbolIndexAt(U64 address, bool exact, U32 type);
I64 FindSymbolAt(U64 address, bool exact, U32 type, const char** name, U64* start, U64* end);
I64 FindPointedSymbol(U64 address, bool check, U32 type, const char** name, U64* value, U64* end);
// The mapping-symbol item at the address (the item its symbol maps to):
// its address and name; false when none or it has no name.
bool GetMappingItem(U64 address, U64* itemAddress, const char** name);
bool AddrsDiffer(U64 a, U64 b, bool aligned);

// ---- Vector table and code analysis ----------------------------------------
bool IsVectorTableSection(U32 sectionIndex);
int DetectVectorTable(U64* address);
U64 AnalyzeProgramSections();
// True while AnalyzeProgramSections walks the code sections.
bool IsAnalyzingSections();

} // namespace Core
