#pragma once
// Readers of single elements of SVD files and CPU register set files: the
// number notation, names and descriptions, access, types, clusters, dim
// arrays, derived elements, bit ranges, enumerated values, read actions,
// modified-write values and write constraints. An element that cannot be
// read (a bad number, a derivedFrom that names nothing or loops) is left
// out with one warning naming file, line and the element's path, and the
// rest of the file loads; only a file that describes more registers and
// fields than any device has is stopped and left out whole.
#include "foundation/XmlDocument.h"
#include "symbols/registers/RegItems.h"

#include <QByteArray>
#include <QHash>
#include <QMultiHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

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
// Elements left out of one file that are told one line each.
constexpr int kSvdMaxFaultsTold = 50;

// An element a derivedFrom names: the element, and for one element of an
// array its index text and its offset from the array's first element.
struct SvdDerivedBase {
    const XmlNode* node = nullptr;
    QString index;
    U64 step = 0;
};
// The file being read by this thread's readers: names and text for the
// messages, whether a fault stopped it, the items made so far, and the
// named elements a derivedFrom may refer to (indexed on first use).
struct SvdReadState {
    QString path;
    const XmlNode* root = nullptr;
    const char* text = nullptr;
    bool failed = false;
    // The first fault inside the element being read (SvdElementScope): the
    // element that holds it and what is wrong.
    bool elementFault = false;
    const XmlNode* faultNode = nullptr;
    QString faultWhat;
    int scopes = 0;
    // The access texts without one meaning told so far.
    QSet<QString> accessTold;
    // Elements left out and told so far.
    int faultsTold = 0;
    // Set by another thread to stop the reading (the file then counts as
    // failed, without a message).
    const std::atomic<bool>* cancel = nullptr;
    U64 items = 0;
    bool indexed = false;
    QMultiHash<QByteArray, const XmlNode*> named;
    // Array elements (a name with "%s" and a dim), by the name's part
    // before "%s".
    QMultiHash<QByteArray, const XmlNode*> arrays;
    // The base each (element, derivedFrom) was found to name.
    QHash<QPair<const XmlNode*, QString>, SvdDerivedBase> derivedBases;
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
// True once the file failed or the element being read holds a fault.
bool SvdElementFaulted();
// Notes a fault of the element being read (the innermost SvdElementScope
// leaves that element out and reports it); always false.
bool SvdFault(const XmlNode* element, const QString& what);
// Reports a fault that stops the whole file ("SVD file <path>, line <n>,
// <element>: <what>") and marks the file failed; always false.
bool SvdFileFault(const XmlNode* element, const QString& what);
// One peripheral, cluster, register, field or enumerated value being read:
// a fault inside it belongs to it alone. LeftOut() tells whether it must be
// left out and, the first time, reports why ("...; register P.R is left
// out"); Reported() reports a fault of an element that stays (the device
// defaults).
class SvdElementScope {
public:
    explicit SvdElementScope(const XmlNode* element);
    ~SvdElementScope();
    SvdElementScope(const SvdElementScope&) = delete;
    SvdElementScope& operator=(const SvdElementScope&) = delete;
    bool LeftOut();
    bool Reported();

private:
    bool Report(bool leftOut);
    const XmlNode* element;
    bool formerFault = false;
    const XmlNode* formerNode = nullptr;
    QString formerWhat;
    bool reported = false;
};
// The dotted names of an element and its named SVD ancestors below the
// device ("UART0.CTRL.MODE").
QString SvdElementPath(const XmlNode* element);
// Counts made registers or fields against kSvdMaxItemsPerFile; false (after
// the fault) when the file would pass it.
bool ChargeSvdItems(const XmlNode* element, U64 count);
// Registers and fields in an item's subtree.
U64 CountSvdItems(const CRegItem* item);
// The element a derivedFrom of element (of the same tag) names: the nearest
// one of that name, or of that dotted path, or the array that has an
// element of that name; null after a fault.
const XmlNode* FindSvdDerivedBase(const XmlNode* element, const QString& reference, SvdDerivedBase* found = nullptr);

bool ReadSvdNumber(U64* target, const XmlNode* element, const char* child);
bool ParseSvdNumberText(QString text, U64* value);
bool ReadSvdNameDescription(CRegItem* item, const XmlNode* element);
bool ReadSvdSizeResetValue(CRegisterTree& tree, CRegGroup* group, const XmlNode* element);
bool ReadSvdPeripheral(CRegisterTree& tree, CRegPeripheral* peripheral, const XmlNode* element);
bool ReadSvdRegisters(CRegisterTree& tree, CRegItem* item, const XmlNode* element);
bool ReadSvdRegister(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element);
// Properties of the register(s) a register element derives from, applied
// to reg before its own; false after a fault.
bool ReadSvdRegisterBase(CRegisterTree& tree, CRegister* reg, const XmlNode* element);
bool ReadSvdCluster(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element);
bool ReadSvdClusterInstances(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context,
                             const XmlNode* cluster);
bool ReadSvdRegisterProperties(CRegisterTree& tree, CRegister* reg, const XmlNode* element);
bool ReadSvdFields(CRegisterTree& tree, CRegister* reg, const XmlNode* element);
// The fields a field derives from, deepest first, read into it (their
// access, range and enumerated values); false after a fault of the chain.
bool ReadSvdFieldBase(CRegField* field, const XmlNode* element);
bool ReadSvdField(CRegField* field, const XmlNode* element);
bool ReadSvdBitRange(CRegField* field, const XmlNode* element);
bool ReadSvdEnumeratedValues(CRegField* field, const XmlNode* element);
bool ReadSvdEnumeratedValueList(CRegField* field, const XmlNode* values);
void ReadSvdEnumeratedValueEntries(CRegField* field, const XmlNode* values);
// An enumerated value; a binary value with don't-care bits ("0b1x",
// "#1x0") gives the bits it fixes in value and the others in dontCare (a
// pattern of more than 2^kSvdMaxDontCareBits values is a fault).
bool ReadSvdEnumeratedValue(U64* value, REG_ENUM_VALUE* entry, const XmlNode* element, U64* dontCare = nullptr);
constexpr int kSvdMaxDontCareBits = 8;
// A binary value with don't-care bits; false when the text is none.
bool ParseSvdEnumeratedPattern(const QString& text, U64* value, U64* dontCare);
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
// The elements of an array element (a peripheral): index text and offset
// from the first; false when the element has no dim or its step is 0 or
// above maxIncrement.
struct SvdArrayInstance {
    QString index;
    U64 step = 0;
};
bool ListSvdArrayInstances(const XmlNode* element, U64 maxIncrement, QList<SvdArrayInstance>& list);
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
