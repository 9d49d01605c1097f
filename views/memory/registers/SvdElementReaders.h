#pragma once
// Readers of single elements of SVD files and CPU register set files: the
// number notation, names and descriptions, access, types, clusters, dim
// arrays, bit ranges, enumerated values, read actions, modified-write
// values and write constraints. They report nothing: a bad element gets a
// default and never stops the file.
#include "foundation/XmlDocument.h"
#include "views/memory/registers/RegItems.h"

#include <QString>
#include <QStringList>

class CRegisterTree;

// Where the registers of a cluster land: the clusters' added offset and the
// array instance (-1 none).
struct SvdClusterContext {
    U64 offset = 0;
    I32 instance = -1;
};

// Arrays longer than this are not expanded (the template stays), and nor are
// index lists that would be.
constexpr U64 kSvdMaxDim = 4096;
// dimIncrement above this (or 0) leaves the element unexpanded.
constexpr U64 kSvdMaxDimIncrement = 1024;

bool ReadSvdNumber(U64* target, const XmlNode* element, const char* child);
bool ParseSvdNumberText(QString text, U64* value);
bool ReadSvdNameDescription(CRegItem* item, const XmlNode* element);
bool ReadSvdSizeResetValue(CRegisterTree& tree, CRegGroup* group, const XmlNode* element);
bool ReadSvdPeripheral(CRegisterTree& tree, CRegPeripheral* peripheral, const XmlNode* element);
bool ReadSvdRegisters(CRegisterTree& tree, CRegItem* item, const XmlNode* element);
bool ReadSvdRegister(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element);
bool ReadSvdCluster(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element);
bool ReadSvdClusterInstances(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context,
                             const XmlNode* cluster);
bool ReadSvdRegisterProperties(CRegisterTree& tree, CRegister* reg, const XmlNode* element);
bool ReadSvdFields(CRegisterTree& tree, CRegister* reg, const XmlNode* element);
bool ReadSvdField(CRegField* field, const XmlNode* element);
bool ReadSvdBitRange(CRegField* field, const XmlNode* element);
bool ReadSvdEnumeratedValues(CRegField* field, const XmlNode* element);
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
                      QList<SvdClusterContext>& list);
bool ParseSvdDimIndex(const QString& text, QStringList& list);
U64 ComputeFieldsSpan(CRegister* reg, U32 coreRegisterBits);

// Reads a register description file: false (after the log line) when the
// file is too small to be one; otherwise the root element, null when the
// document could not be parsed.
bool ParseRegisterFile(XmlDocument& document, const QString& path, const XmlNode** root);

// Text of a named child element; empty when absent.
QString SvdChildText(const XmlNode* element, const char* child, bool* present = nullptr);
QString CollapseDoubleBlanks(QString text);
bool IsSvdElementNamed(const XmlNode* element, const char* name);
