#pragma once
// The assembler-source export's context and the program model shared by its
// model and writer files. Internal to the export.
#include "symbols/asmexport/AsmExport.h"

#include <set>
#include <string>
#include <vector>

namespace CDASM {

enum BlockKind : I32 {
    BLOCK_CODE = 0,
    BLOCK_DATA = 1,
    BLOCK_TBB_TABLE = 2,
    BLOCK_TBH_TABLE = 3,
    BLOCK_ADDR_TABLE = 4,
    BLOCK_OBJECT = 5,
};

// Symbol kinds of the model.
enum SymbolKind : I32 {
    SYM_OTHER = 0,
    SYM_UNTYPED = 1,
    SYM_OBJECT = 2,
    SYM_FUNCTION = 3,
};

struct Symbol {
    U64 start = 0;
    U64 end = 0;
    U64 size = 0;
    I32 index = 0;
    I32 kind = SYM_OTHER;
    I32 section = -1; // ELF section index; -1 none (absolute, undefined)
    std::string name;
    std::string label;
};

struct SectionCursor {
    U64 start = 0;
    U64 end = 0;
    U64 size = 0;
    I32 index = -1;
    U64 flags = 0;
    const U8* data = nullptr;
    std::string name;
};

struct FunctionState {
    U64 start = 0;
    U64 end = 0;
    U64 size = 0;
    I32 index = -1;
    I32 kind = 0;
    std::string label;
    U64 codeBytes = 0;
    U64 poolBytes = 0;
    bool tail = false;      // the last instruction falls into what follows
    bool alignment = false; // the previous function did not fall into this one
    U32 emittedMode = 0;
};

struct BlockState {
    I32 kind = BLOCK_CODE;
    U64 start = 0;
    U64 end = 0;
    U64 size = 0;
    I64 itemSize = 0;
};

struct InstState {
    U64 address = ~U64(0);
    U64 referenced = 0;
    U32 size = 0;
    U32 mode = 0;
    I32 reg = -1;
    bool dataAccess = false;
    bool directTarget = false;
};

struct Context {
    Options options;
    Sinks sinks;
    U64 loadAddress = ~U64(0);
    bool bigEndian = false;
    I64 largestFunction = 0;
    I64 largestObject = 0;
    I64 totalData = 0;
    I64 totalCode = 0;
    int sectionCount = 0;
    int vectorSection = -1;
    const ElfFile* file = nullptr;
    std::string sourceName;

    SectionCursor section;
    FunctionState function;
    bool previousTail = true;
    BlockState block;
    int poolNumber = 0;
    InstState inst;
    I32 currentSymbol = -1;

    std::vector<Symbol> symbols;
    std::vector<I32> functionsByStart; // symbol indexes of functions, by start
    std::vector<I32> objectsByStart;
    std::vector<I32> untypedByStart;
    std::vector<I32> aliases; // further function symbols at a function's start
    std::vector<U64> targets;
    std::vector<std::vector<I32>> callers;

    float progress = 0.0f;
    int lastProgress = -1;
    std::string text;
    std::string outputName;
    bool partial = false;                 // something could not be printed
    std::set<std::string> definedLabels;  // label lines written so far
};

// ---- Model services (AsmExportModel.cpp) --------------------------------
void Report(Context* c, const std::string& message);
void ReportProgress(Context* c, int percent);
bool IsUsableName(const std::string& name);
bool IsSectionExported(const Context* c, U32 index);
int SelectSection(Context* c, I32 index);
// Function containing the address; -1 none.
I32 FunctionContaining(const Context* c, U64 address);
// Symbol starting exactly at the address: functions, then objects, then
// untyped ones (kinds as given, in that order); -1 none.
I32 SymbolStartingAt(const Context* c, U64 address, bool functions, bool objects, bool untyped);
// Object containing the address; -1 none.
I32 ObjectContaining(const Context* c, U64 address);
bool IsTarget(const Context* c, U64 address);
std::string LabelOfAddr(const Context* c, U64 address);
std::string SectionRelativeLabel(const Context* c, U64 address);
int SelectFunction(Context* c, I32 index);
int UpdateBlock(Context* c, U64 address);
int SetInstInfo(Context* c, U64 address, const char* text);
// Sizes 1, 2 and 4 inside the current section; -1 after a message.
int ReadDataItem(Context* c, U64 address, int size, U32* value);
int ReadInstWord(Context* c, U64 address, U32* word);
bool InLoadSegment(const Context* c, U64 address, bool physical);
U32 InstAlignment();
U32 MinInstLength();
int MnemonicWidth();
int RegisterOfText(const char* text);

} // namespace CDASM
