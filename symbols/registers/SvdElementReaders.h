#pragma once
// Readers of single elements of SVD files and CPU register set files: the
// number notation, names and descriptions, access, types, clusters, dim
// arrays, derived elements, bit ranges, enumerated values, read actions,
// modified-write values and write constraints. A malformed element (a bad
// number, a derivedFrom that names nothing or loops, more registers and
// fields than any device has) is reported once, naming file, line and
// element, and stops the file: the file readers then leave it out whole.
#include "foundation/XmlDocument.h"
#include "symbols/registers/RegItems.h"

#include <QByteArray>
#include <QMultiHash>
#include <QString>
#include <QStringList>

class CRegisterTree;

// Where the registers of a cluster land: the clusters' added offset, the
// array instance (-1 none), the cluster's defaults for size, reset value
// and access (null: those of the parent), and whether they are
// memory-mapped (registers of peripherals are not numbered like CPU
// registers).
struct SvdClusterContext {
    U64 offset = 0;
    I32 instance = -1;
    const CRegGroup* defaults = nullptr;
    bool memoryMapped = false;
};

// Index lists longer than this (ranges) are refused.
constexpr U64 kSvdMaxDim = 4096;
// A register or field dimIncrement above this (or 0) leaves the element
// unexpanded; clusters may step further (a cluster spans many registers).
constexpr U64 kSvdMaxDimIncrement = 1024;
// Registers and fields one file may make, dim copies and derived copies
// included: several times what the largest devices describe, so a damaged
// or hostile file cannot take minutes and gigabytes.
constexpr U64 kSvdMaxItemsPerFile = 500000;

// The file being read by this thread's readers: names and text for the
// messages, whether a fault stopped it, the items made so far, and the
// named elements a derivedFrom may refer to (indexed on first use).
struct SvdReadState {
    QString path;
    const XmlNode* root = nullptr;
    const char* text = nullptr;
    bool failed = false;
    U64 items = 0;
    bool indexed = false;
    QMultiHash<QByteArray, const XmlNode*> named;
};
// Makes a state current for the readers of this thread while it lives.
class SvdReadScope {
public:
    explicit SvdReadScope(SvdReadState& state);
    ~SvdReadScope();
    SvdReadScope(const SvdReadScope&) = delete;
    SvdReadScope& operator=(const SvdReadScope&) = delete;

private:
    SvdReadState* former;
};
SvdReadState* CurrentSvdRead();
// True once the current file has failed (the readers then stop).
bool SvdReadFailed();
// Reports the first fault of the current file ("SVD file <path>, line <n>,
// <element>: <what>") and marks the file failed; always false.
bool SvdFault(const XmlNode* element, const QString& what);
// Counts made registers or fields against kSvdMaxItemsPerFile; false (after
// the fault) when the file would pass it.
bool ChargeSvdItems(const XmlNode* element, U64 count);
// Registers and fields in an item's subtree.
U64 CountSvdItems(const CRegItem* item);
// The element a derivedFrom of element (of the same tag) names: the nearest
// one of that name, or of that dotted path; null after a fault.
const XmlNode* FindSvdDerivedBase(const XmlNode* element, const QString& reference);

bool ReadSvdNumber(U64* target, const XmlNode* element, const char* child);
bool ParseSvdNumberText(QString text, U64* value);
bool ReadSvdNameDescription(CRegItem* item, const XmlNode* element);
bool ReadSvdSizeResetValue(CRegisterTree& tree, CRegGroup* group, const XmlNode* element);
bool ReadSvdPeripheral(CRegisterTree& tree, CRegPeripheral* peripheral, const XmlNode* element);
bool ReadSvdRegisters(CRegisterTree& tree, CRegItem* item, const XmlNode* element);
bool ReadSvdRegister(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element);
// Properties of the register(s) a register element derives from, applied
// to reg before its own; false after a fault.
bool ReadSvdRegisterBase(CRegisterTree& tree, CRegister* reg, const XmlNode* element, int depth = 0);
bool ReadSvdCluster(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element);
bool ReadSvdClusterInstances(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context,
                             const XmlNode* cluster);
bool ReadSvdRegisterProperties(CRegisterTree& tree, CRegister* reg, const XmlNode* element);
bool ReadSvdFields(CRegisterTree& tree, CRegister* reg, const XmlNode* element);
bool ReadSvdField(CRegField* field, const XmlNode* element);
bool ReadSvdBitRange(CRegField* field, const XmlNode* element);
bool ReadSvdEnumeratedValues(CRegField* field, const XmlNode* element);
bool ReadSvdEnumeratedValueList(CRegField* field, const XmlNode* values, int depth = 0);
bool ReadSvdEnumeratedValue(U64* value, REG_ENUM_VALUE* entry, const XmlNode* element);
bool ReadSvdIndex(I32* target, const XmlNode* element);
bool ReadSvdReadAction(U32* target, const XmlNode* element);
bool ReadSvdModifiedWriteValues(U32* target, const XmlNode* element);
bool ReadSvdWriteConstraint(REG_WRITE_CONSTRAINT* constraint, const XmlNode* element, U64 widthBits,
                            U32 coreRegisterBits);
bool ReadSvdAccess(U32* target, const XmlNode* element);
bool ReadSvdType(U32* target, const XmlNode* element);
// Instances of a register or field array, owned by the caller; false (and
// nothing made) when the element is no array that expands.
bool ExpandSvdDimArray(CRegisterTree& tree, const CRegItem* item, const XmlNode* element, QList<CRegItem*>& list);
bool ExpandSvdDimList(CRegisterTree& tree, SvdClusterContext context, const XmlNode* cluster,
                      QList<SvdClusterContext>& list, QStringList* indexes = nullptr);
bool ParseSvdDimIndex(const QString& text, QStringList& list);
U64 ComputeFieldsSpan(CRegister* reg, U32 coreRegisterBits);

// Reads a register description file: false (after the log line) when the
// file is too small to be one; otherwise the root element, null when the
// document could not be parsed.
// A malformed document is reported (file, line, what) and sets malformed.
bool ParseRegisterFile(XmlDocument& document, const QString& path, const XmlNode** root,
                       bool* malformed = nullptr);

// Text of a named child element; empty when absent.
QString SvdChildText(const XmlNode* element, const char* child, bool* present = nullptr);
QString CollapseDoubleBlanks(QString text);
bool IsSvdElementNamed(const XmlNode* element, const char* name);
