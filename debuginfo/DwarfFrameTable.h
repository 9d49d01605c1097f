#pragma once
// The call-frame tables of .debug_frame: CIE and FDE records read once per
// context on first use, and the lookup of the FDE that covers an address.
// Records live in the file's arena and point into the section's bytes.
#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"

struct DwarfFrameTable;

struct DwarfCieRecord {
    DwarfContext* context = nullptr;
    U64 index = 0;
    U64 offset = 0;
    U64 length = 0;
    U8 initialLengthSize = 4; // 4, or 12 for the 64-bit format
    U16 version = 0;
    const char* augmentation = nullptr;
    U64 augmentationPointer = 0;
    U64 codeAlignment = 0;
    I64 dataAlignment = 0;
    U64 returnAddressRegister = 0;
    U64 augmentationDataLength = 0;
    const U8* augmentationData = nullptr;
    U8 fdePointerEncoding = 0;
    const U8* initialInstructions = nullptr;
    U64 initialInstructionsLength = 0;
    DwarfCieRecord* next = nullptr;
};

struct DwarfFdeRecord {
    DwarfContext* context = nullptr;
    DwarfCieRecord* cie = nullptr;
    DwarfFrameTable* table = nullptr;
    const U8* start = nullptr;
    U64 startOffset = 0;
    U64 length = 0;
    U64 ciePointer = 0;
    U64 initialLocation = 0;
    U64 addressRange = 0;
    const U8* instructions = nullptr;
    U64 instructionsLength = 0;
    DwarfFdeRecord* next = nullptr;
};

struct DwarfFrameTable {
    DwarfCieRecord* cieHead = nullptr;
    DwarfCieRecord* cieTail = nullptr;
    DwarfFdeRecord* fdeHead = nullptr;
    DwarfFdeRecord* fdeTail = nullptr;
    DwarfCieRecord** cies = nullptr;
    U64 cieCount = 0;
    DwarfFdeRecord** fdes = nullptr;
    U64 fdeCount = 0;
    // The FDEs by start address (ties in section order), and per place the
    // greatest end of the ranges up to it: a look-up by PC searches these,
    // built once with the table, instead of walking every FDE at each
    // unwound frame.
    DwarfFdeRecord** fdesByStart = nullptr;
    U64* reachByStart = nullptr;
};

int dwarf_get_fde_list(DwarfContext* context, DwarfCieRecord*** cies, U64* cieCount, DwarfFdeRecord*** fdes,
                       U64* fdeCount);
// fdes is an array returned by dwarf_get_fde_list (its records know their
// table and so the array's length).
int dwarf_get_fde_at_pc(DwarfFdeRecord** fdes, U64 pc, DwarfFdeRecord** fde, U64* lowPc, U64* highPc);

namespace dwarf {
int frame_section_init(DwarfContext* context, DwarfFrameTable** table, const DwarfSection* section);
int frame_add_cie(DwarfContext* context, DwarfFrameTable* table, const DwarfSection* section,
                  U64* offset, DwarfCieRecord** cie, DwarfErrorRecord* error);
int frame_add_fde(DwarfContext* context, DwarfFrameTable* table, const DwarfSection* section,
                  U64* offset, int eh, DwarfErrorRecord* error);
} // namespace dwarf
int _ParseCFI_V4_Members(DwarfContext* context, const DataReader& section, U64* offset, DwarfCieRecord* cie,
                         DwarfErrorRecord* error);
namespace dwarf {
int frame_parse_lsb_cie_augment(DwarfContext* context, DwarfCieRecord* cie, DwarfErrorRecord* error);
int frame_read_lsb_encoded(DwarfContext* context, U64* value, const DataReader& data, U64* offset,
                           U8 encoding, U64 pcRelativeBase, DwarfErrorRecord* error);
// Drops the table's records (they live in the arena).
void frame_table_free(DwarfFrameTable* table);
void frame_cleanup(DwarfContext* context);
} // namespace dwarf
