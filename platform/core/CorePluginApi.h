#pragma once
/*
 * The contract between the debugger and a core support plug-in: the records
 * both sides exchange, the 41-slot table the plug-in fills, the 9 host
 * callbacks it is handed, and the four exported entry points. The host
 * (target/) and our own plug-ins (platform/core/arm, platform/core/riscv)
 * include this one header. Plain C so that a plug-in may be written in C.
 *
 * Conventions: 0 is success for every slot unless the slot says otherwise;
 * a null slot is never called and its caller takes the neutral result.
 */
#include <stddef.h>
#include <stdint.h>

#include "platform/core/InstInfoFlags.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CORE_PLUGIN_API_SLOTS 41
#define CORE_PLUGIN_HOST_API_SLOTS 9
#define CORE_PLUGIN_PATH_CAPACITY 2048

/* Core family: bits 31-24 of a core id select the plug-in. */
#define CORE_ID_FAMILY(coreId) (((uint32_t)(coreId)) >> 24)
#define CORE_FAMILY_RISCV 19u

/* Register name format of CoreConfig.RegNameFormat. */
#define CORE_REG_NAMES_ABI 10u
#define CORE_REG_NAMES_NUMERIC 8u

/* Byte orders as the configuration and GetElfByteOrder give them. */
#define CORE_LITTLE_ENDIAN 0u
#define CORE_BIG_ENDIAN 1u

/* Configuration record handed to Init and Reconfigure (2064 bytes). */
typedef struct CoreConfig {
    uint32_t CoreId;           /* the device's core code */
    uint32_t DataByteOrder;    /* 1 = big endian */
    uint32_t CodeByteOrder;    /* 1 = big endian */
    uint32_t RegNameFormat;    /* CORE_REG_NAMES_ABI or CORE_REG_NAMES_NUMERIC */
    char PluginPath[CORE_PLUGIN_PATH_CAPACITY]; /* zero-terminated */
} CoreConfig;

/* Static core description (88 bytes), filled by GetStaticCoreInfo. */
typedef struct CoreStaticInfo {
    uint32_t DefaultPointerSize;   /*  0: bytes, where no program section gives a class */
    uint32_t AddressSize;          /*  4: target address size in bytes */
    uint32_t RegCount;             /*  8: core register numbers 0 .. count - 1 */
    uint32_t RegSize;              /* 12 */
    uint32_t PCRegSize;            /* 16 */
    uint32_t SPRegSize;            /* 20 */
    uint32_t PluginPrivate[8];     /* 24-55: not read by the host */
    uint32_t InstAlignment;        /* 56 */
    uint32_t MinInstLength;        /* 60 */
    uint32_t MaxInstLength;        /* 64 */
    uint32_t MaxMnemonicLength;    /* 68: column width of instruction texts */
    uint32_t MaxProbeRegIndex;     /* 72: highest probe register index */
    uint32_t MaxUnwindRegIndex;    /* 76: highest unwindable register number */
    uint32_t SPRegIndex;           /* 80 */
    uint32_t PCRegIndex;           /* 84 */
} CoreStaticInfo;

/* Instruction information (24 bytes); Flags bits in InstInfoFlags.h. */
typedef struct INST_INFO {
    uint32_t Mode;        /* instruction set, INST_MODE_* */
    uint32_t Size;        /* bytes; 0 = no instruction */
    int64_t AccessAddr;   /* branch target or data address, see the flags */
    int32_t StackAdjust;  /* bytes added to SP; negative when the stack grows */
    uint32_t Flags;
} INST_INFO;

/* One register table (56 bytes): the current registers or one call frame. */
typedef struct CoreRegTable {
    uint32_t FrameNo;
    uint32_t Unused;
    uint64_t FuncStart;
    uint64_t FuncEnd;      /* all ones when start + size overflows */
    uint32_t RegCount;
    uint32_t ValueSize;    /* 8 */
    uint64_t* Values;
    uint8_t* States;       /* 0 valid, 1 not available, 3 invalid */
    void* Locations;       /* RegCount location records of 168 bytes each */
} CoreRegTable;

/* Record of GetVectorCatchInfo (32 bytes). */
typedef struct CORE_VECTOR_CATCH_INFO {
    uint32_t Index;        /* the entry asked for */
    uint32_t Mask;         /* current catch mask: bit n = entry n caught */
    uint32_t Bit;          /* the entry's bit in the core's catch register */
    uint32_t Reserved;
    const char* Name;
    const char* Description;
} CORE_VECTOR_CATCH_INFO;

/* Record of GetBaseTypeInfo (16 bytes); the caller zeroes it. */
typedef struct CORE_BASE_TYPE_INFO {
    uint32_t Code;         /* the base type code asked for */
    uint32_t Size;         /* bytes; all ones for void (pointer steps of 1) */
    uint32_t Attributes;   /* natural alignment in bytes */
    uint32_t Signed;       /* low byte: non-zero for signed types */
} CORE_BASE_TYPE_INFO;

/* Base type codes asked through GetBaseTypeInfo. */
#define CORE_BT_VOID 0u
#define CORE_BT_CHAR 1u
#define CORE_BT_UCHAR 2u
#define CORE_BT_SHORT 3u
#define CORE_BT_USHORT 4u
#define CORE_BT_INT 5u
#define CORE_BT_UINT 6u
#define CORE_BT_LONG 7u
#define CORE_BT_ULONG 8u
#define CORE_BT_LONGLONG 9u
#define CORE_BT_ULONGLONG 10u
#define CORE_BT_FLOAT 11u
#define CORE_BT_DOUBLE 12u
#define CORE_BT_LONGDOUBLE 13u
#define CORE_BT_BOOL 14u
#define CORE_BT_POINTER 15u
#define CORE_BT_ENUM 16u

/* Rules record of UnwindFrame (40 bytes). */
typedef struct CORE_UNWIND_RULES {
    uint32_t RegCount;     /* in */
    uint32_t Zero;
    uint64_t UsageRestart; /* out: low byte */
    uint64_t SP;           /* out: all ones = not supplied */
    uint64_t PC;           /* out: all ones = not supplied */
    void* Rules;           /* in: one location record per register, filled by the plug-in */
} CORE_UNWIND_RULES;

/* One location record of a frame's rule array (168 bytes): where the
 * caller's copy of a register is, in terms of the frame. The host's own
 * record has the same layout; a plug-in fills the first piece. */
typedef struct CORE_LOC_PIECE {
    uint32_t Kind;         /* CORE_LOC_* */
    uint64_t Address;
    uint64_t Size;
    uint32_t Reg;
    int64_t Offset;
    uint8_t Value[8];
    uint32_t InnerKind;
    uint64_t InnerAddress;
    uint64_t InnerReg;
    int64_t InnerOffset;
} CORE_LOC_PIECE;

typedef struct CORE_LOC {
    uint32_t Count;        /* pieces in use, at most 2 */
    CORE_LOC_PIECE Pieces[2];
} CORE_LOC;

/* Location kinds a plug-in's rules use. */
#define CORE_LOC_REG 4u        /* the register Reg */
#define CORE_LOC_SP_OFFSET 7u  /* the value SP + Offset */
#define CORE_LOC_SP_MEM 10u    /* memory at SP + Offset */
/* Pseudo registers of a CORE_LOC_REG rule. */
#define CORE_REG_UNDEFINED 1034u
#define CORE_REG_SAME_VALUE 1035u

/* Answers of CheckSemihostingHalt. */
#define CORE_SEMIHOST_NONE 0
#define CORE_SEMIHOST_REQUEST 1
#define CORE_SEMIHOST_CONTINUE 3
#define CORE_SEMIHOST_ASK 4

/* Answers of AnalyzeInst. */
#define CORE_INST_DECODED 0
#define CORE_INST_NOT_DECODABLE 1

/* ---- Host callbacks (CORE_PLUGIN_HOST_API, 72 bytes) ---- */
typedef int (*CoreHostGetItemRangeFn)(uint64_t address, const char** name, uint64_t* start, uint64_t* end);
typedef int (*CoreHostGetSymbolAtFn)(uint64_t address, const char** name, uint64_t* start, uint64_t* end);
typedef int (*CoreHostReadMemFn)(uint64_t address, uint32_t length, uint8_t* destination);
typedef int (*CoreHostReadProgramBytesFn)(uint64_t address, uint32_t length, uint8_t* destination);
typedef int (*CoreHostGetRegTablesFn)(CoreRegTable** frames);
typedef int (*CoreHostReadFrameRegFn)(const uint32_t* frameNo, uint32_t reg, uint32_t unused, uint64_t* value);
typedef int (*CoreHostLogMessageFn)(const char* text, int severity);
typedef int (*CoreHostPrintInstAsmFn)(uint64_t address, uint32_t size, uint32_t mode, uint32_t onlyOverride,
                                      char* buffer, uint32_t capacity);
typedef int (*CoreHostGetInstInfoFn)(uint64_t address, uint32_t size, uint32_t mode, uint32_t onlyOverride,
                                     INST_INFO* info);

typedef struct CORE_PLUGIN_HOST_API {
    CoreHostGetItemRangeFn GetItemRange;
    CoreHostGetSymbolAtFn GetSymbolAt;
    CoreHostReadMemFn ReadMem;
    CoreHostReadProgramBytesFn ReadProgramBytes;
    CoreHostGetRegTablesFn GetRegTables;
    CoreHostReadFrameRegFn ReadFrameReg;
    CoreHostLogMessageFn LogMessage;     /* severity 0 error, 1 warning, 2 information */
    CoreHostPrintInstAsmFn PrintInstAsm;
    CoreHostGetInstInfoFn GetInstInfo;
} CORE_PLUGIN_HOST_API;

#define CORE_LOG_ERROR 0
#define CORE_LOG_WARNING 1
#define CORE_LOG_INFO 2

/* ---- Plug-in operations (CORE_PLUGIN_API, 41 slots, 328 bytes) ---- */
typedef int (*CorePluginInitFn)(const CoreConfig* config);
typedef int (*CorePluginDeinitFn)(void);
typedef int (*CorePluginReconfigureFn)(const CoreConfig* config);
typedef int (*CorePluginReadRegsFn)(uint32_t count, const uint32_t* indexes, uint32_t byteSize, uint64_t* values,
                                    uint8_t* states);
typedef int (*CorePluginWriteRegsFn)(uint32_t count, const uint32_t* indexes, uint32_t byteSize,
                                     const uint64_t* values, uint8_t* unused);
typedef int (*CorePluginReadSysRegFn)(const char* name, uint32_t size, uint64_t* value);
typedef int (*CorePluginWriteSysRegFn)(const char* name, uint32_t size, const uint64_t* value);
typedef int (*CorePluginGetVectorCatchInfoFn)(int entry, CORE_VECTOR_CATCH_INFO* info);
typedef int (*CorePluginSetVectorCatchFn)(uint32_t mask);
typedef int (*CorePluginGetStaticCoreInfoFn)(CoreStaticInfo* info, uint32_t size);
typedef int (*CorePluginGetRegGroupModeFn)(uint32_t* mode);
typedef int (*CorePluginGetDisasmStateFn)(int32_t* state);
typedef uint32_t (*CorePluginGetBPTypeFlagsFn)(uint32_t mode, uint64_t address, uint32_t unused1, uint32_t unused2);
typedef int (*CorePluginUnwindFrameFn)(CoreRegTable* frame, CORE_UNWIND_RULES* rules);
typedef int (*CorePluginAnalyzeInstFn)(uint32_t mode, uint64_t address, INST_INFO* info);
typedef int (*CorePluginGetProbeRegIndexFn)(uint32_t reg);
typedef int (*CorePluginGetModeNameFn)(uint32_t mode, char* buffer, uint32_t capacity);
typedef int (*CorePluginGetCoreTextFn)(uint32_t core, char* buffer, uint32_t capacity);
typedef int (*CorePluginGetRegFileNameFn)(uint32_t core, char* buffer, uint32_t capacity);
typedef int (*CorePluginGetFrameTextFn)(const CoreRegTable* frame, char* buffer, uint32_t capacity,
                                        const CoreRegTable* same);
typedef int (*CorePluginGetInstEncodingFn)(uint32_t mode, uint64_t address, uint8_t size, char* buffer,
                                           uint32_t capacity);
typedef int (*CorePluginGetInstTextFn)(uint32_t mode, uint64_t address, uint8_t size, char* buffer,
                                       uint32_t capacity);
typedef int (*CorePluginGetDataEncodingFn)(uint64_t address, uint32_t size, char* buffer, uint32_t capacity);
typedef int (*CorePluginGetDataTextFn)(uint64_t address, uint32_t size, char* buffer, uint32_t capacity);
typedef int (*CorePluginGetEventHandlerTextFn)(int handler, char* buffer, uint32_t capacity);
typedef int (*CorePluginGetMappingSymbolPrefixFn)(char* buffer, uint32_t capacity);
typedef int (*CorePluginClassifyMappingSymbolFn)(const char* name, uint8_t* kind, char* buffer, uint32_t capacity);
typedef int (*CorePluginIsVectorHandlerFn)(uint64_t address, uint64_t vectorTable, uint8_t* isHandler);
typedef int (*CorePluginGetElfByteOrderFn)(uint32_t headerSize, const uint8_t* image, uint32_t* dataOrder,
                                           uint32_t* codeOrder);
typedef int (*CorePluginIsElfCompatibleFn)(uint32_t headerSize, const uint8_t* image);
typedef int (*CorePluginGetBaseTypeInfoFn)(uint32_t elfClass, uint32_t code, CORE_BASE_TYPE_INFO* info);
typedef int (*CorePluginEventHookFn)(int scriptDefinesHandler);
typedef int (*CorePluginInitSemihostingFn)(const char* settings);
typedef int (*CorePluginResetSemihostingFn)(void);
typedef int (*CorePluginCheckSemihostingHaltFn)(uint64_t pc, uint64_t* operation, uint64_t* parameter,
                                                uint32_t unused);
typedef int (*CorePluginSemihostingDoneFn)(uint64_t result);
typedef const char* (*CorePluginGetSemihostingHaltTextFn)(void);

typedef struct CORE_PLUGIN_API {
    CorePluginInitFn Init;                                   /*  0 */
    CorePluginDeinitFn Deinit;                               /*  1: not called by the host */
    CorePluginReconfigureFn Reconfigure;                     /*  2 */
    CorePluginReadRegsFn ReadRegs;                           /*  3 */
    CorePluginWriteRegsFn WriteRegs;                         /*  4 */
    CorePluginReadSysRegFn ReadSysReg;                       /*  5 */
    CorePluginWriteSysRegFn WriteSysReg;                     /*  6 */
    CorePluginGetVectorCatchInfoFn GetVectorCatchInfo;       /*  7 */
    CorePluginSetVectorCatchFn SetVectorCatch;               /*  8 */
    CorePluginGetStaticCoreInfoFn GetStaticCoreInfo;         /*  9 */
    CorePluginGetRegGroupModeFn GetRegGroupMode;             /* 10 */
    CorePluginGetDisasmStateFn GetDisasmState;               /* 11 */
    CorePluginGetBPTypeFlagsFn GetBPTypeFlags;               /* 12 */
    CorePluginUnwindFrameFn UnwindFrame;                     /* 13 */
    CorePluginAnalyzeInstFn AnalyzeInst;                     /* 14 */
    CorePluginGetProbeRegIndexFn GetProbeRegIndex;           /* 15 */
    CorePluginGetModeNameFn GetModeName;                     /* 16 */
    CorePluginGetCoreTextFn GetCoreText;                     /* 17 */
    CorePluginGetRegFileNameFn GetRegFileName;               /* 18 */
    CorePluginGetFrameTextFn GetFrameText;                   /* 19 */
    CorePluginGetInstEncodingFn GetInstEncoding;             /* 20 */
    CorePluginGetInstTextFn GetInstText;                     /* 21 */
    CorePluginGetDataEncodingFn GetDataEncoding;             /* 22 */
    CorePluginGetDataTextFn GetDataText;                     /* 23 */
    CorePluginGetEventHandlerTextFn GetEventHandlerText;     /* 24 */
    CorePluginGetMappingSymbolPrefixFn GetMappingSymbolPrefix; /* 25 */
    CorePluginClassifyMappingSymbolFn ClassifyMappingSymbol; /* 26 */
    CorePluginIsVectorHandlerFn IsVectorHandler;             /* 27 */
    CorePluginGetElfByteOrderFn GetElfByteOrder;             /* 28 */
    CorePluginIsElfCompatibleFn IsElfCompatible;             /* 29 */
    CorePluginGetBaseTypeInfoFn GetBaseTypeInfo;             /* 30 */
    CorePluginEventHookFn AfterTargetConnect;                /* 31 */
    CorePluginEventHookFn BeforeTargetDisconnect;            /* 32 */
    CorePluginEventHookFn AfterTargetReset;                  /* 33 */
    CorePluginEventHookFn AfterTargetHalt;                   /* 34 */
    CorePluginEventHookFn BeforeTargetResume;                /* 35 */
    CorePluginInitSemihostingFn InitSemihosting;             /* 36 */
    CorePluginResetSemihostingFn ResetSemihosting;           /* 37 */
    CorePluginCheckSemihostingHaltFn CheckSemihostingHalt;   /* 38 */
    CorePluginSemihostingDoneFn SemihostingDone;             /* 39 */
    CorePluginGetSemihostingHaltTextFn GetSemihostingHaltText; /* 40 */
} CORE_PLUGIN_API;

/* Size of the ELF header handed to GetElfByteOrder and IsElfCompatible. */
#define CORE_ELF_HEADER_SIZE 52u

/* ---- The four exports ---- */
#define CORE_PLUGIN_GETAPI_NAME "CORE_PLUGIN_GetAPI"
#define CORE_PLUGIN_SETAPI_NAME "CORE_PLUGIN_SetAPI"
#define CORE_PLUGIN_GETVERSION_NAME "CORE_PLUGIN_GetVersion"
#define CORE_PLUGIN_GETNAME_NAME "CORE_PLUGIN_GetName"

typedef int (*CORE_PLUGIN_GetAPI_Fn)(CORE_PLUGIN_API* api, uint32_t size, uint32_t coreId);
typedef int (*CORE_PLUGIN_SetAPI_Fn)(const CORE_PLUGIN_HOST_API* host, uint32_t size);
typedef uint32_t (*CORE_PLUGIN_GetVersion_Fn)(void);
typedef const char* (*CORE_PLUGIN_GetName_Fn)(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The sizes and offsets both sides rely on. */
#ifdef __cplusplus
#define CORE_API_STATIC_ASSERT static_assert
#else
#define CORE_API_STATIC_ASSERT _Static_assert
#endif
CORE_API_STATIC_ASSERT(sizeof(CoreConfig) == 2064, "CoreConfig is 2064 bytes");
CORE_API_STATIC_ASSERT(offsetof(CoreConfig, PluginPath) == 16, "plug-in path at 16");
CORE_API_STATIC_ASSERT(sizeof(CoreStaticInfo) == 88, "CoreStaticInfo is 88 bytes");
CORE_API_STATIC_ASSERT(offsetof(CoreStaticInfo, InstAlignment) == 56, "alignment at 56");
CORE_API_STATIC_ASSERT(offsetof(CoreStaticInfo, MaxProbeRegIndex) == 72, "probe index at 72");
CORE_API_STATIC_ASSERT(offsetof(CoreStaticInfo, PCRegIndex) == 84, "PC index at 84");
CORE_API_STATIC_ASSERT(sizeof(INST_INFO) == 24, "INST_INFO is 24 bytes");
CORE_API_STATIC_ASSERT(offsetof(INST_INFO, AccessAddr) == 8, "AccessAddr at 8");
CORE_API_STATIC_ASSERT(offsetof(INST_INFO, StackAdjust) == 16, "StackAdjust at 16");
CORE_API_STATIC_ASSERT(offsetof(INST_INFO, Flags) == 20, "Flags at 20");
CORE_API_STATIC_ASSERT(sizeof(CoreRegTable) == 56, "CoreRegTable is 56 bytes");
CORE_API_STATIC_ASSERT(offsetof(CoreRegTable, RegCount) == 24, "register count at 24");
CORE_API_STATIC_ASSERT(offsetof(CoreRegTable, Values) == 32, "values at 32");
CORE_API_STATIC_ASSERT(offsetof(CoreRegTable, Locations) == 48, "locations at 48");
CORE_API_STATIC_ASSERT(sizeof(CORE_VECTOR_CATCH_INFO) == 32, "vector-catch record is 32 bytes");
CORE_API_STATIC_ASSERT(offsetof(CORE_VECTOR_CATCH_INFO, Mask) == 4, "mask at 4");
CORE_API_STATIC_ASSERT(offsetof(CORE_VECTOR_CATCH_INFO, Name) == 16, "name at 16");
CORE_API_STATIC_ASSERT(offsetof(CORE_VECTOR_CATCH_INFO, Description) == 24, "description at 24");
CORE_API_STATIC_ASSERT(sizeof(CORE_BASE_TYPE_INFO) == 16, "base-type record is 16 bytes");
CORE_API_STATIC_ASSERT(sizeof(CORE_UNWIND_RULES) == 40, "unwind rules record is 40 bytes");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_RULES, SP) == 16, "SP at 16");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_RULES, Rules) == 32, "rules at 32");
CORE_API_STATIC_ASSERT(sizeof(CORE_LOC_PIECE) == 80, "location piece is 80 bytes");
CORE_API_STATIC_ASSERT(sizeof(CORE_LOC) == 168, "location record is 168 bytes");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, Offset) == 32, "piece offset at 32");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, InnerKind) == 48, "inner kind at 48");
CORE_API_STATIC_ASSERT(sizeof(CORE_PLUGIN_API) == 328, "CORE_PLUGIN_API has 41 slots");
CORE_API_STATIC_ASSERT(sizeof(CORE_PLUGIN_HOST_API) == 72, "CORE_PLUGIN_HOST_API has 9 slots");
#undef CORE_API_STATIC_ASSERT
