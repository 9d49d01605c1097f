#pragma once
// A thin document over the rapidxml parser: it owns the text it parsed
// (rapidxml parses in place and points into it), reports parse errors of
// files to the message log and adds the lookups rapidxml lacks. Node names
// and values stay valid until the next parse of the same document or its
// destruction.
#include "foundation/Types.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <memory>

using XmlNode = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;

// The node tree with its memory pool (64 KiB of it inside the object, so
// keep documents off small stacks) and the owned text. The document's first
// node is the root element.
struct XmlDocument {
    rapidxml::xml_document<char> tree;
    QByteArray text;
};

// Deeper element nesting than this is refused as a parse error: the parser
// recurses once per level.
constexpr int XML_MAX_NESTING = 512;

// Reads the whole file and parses it. A parse error is logged as "Error
// parsing xml document <path>: <message> at position <offset>"; afterwards
// the document is empty (no nodes, empty text). A missing or unreadable
// file gives an empty document without a message. True when the document
// holds a parsed, non-empty text.
bool XmlDocumentParseFile(XmlDocument* document, const QString& path);
// Where and why a strict parse failed; line counts from 1.
struct XmlParseFailure {
    QString message;
    qsizetype offset = 0;
    int line = 1;
};
// As XmlDocumentParseFile, but an end tag must name the element it closes,
// and a failure goes to the caller (who can name the file's own terms)
// instead of the log. A missing file gives an empty document and no failure
// message.
bool XmlDocumentParseFileStrict(XmlDocument* document, const QString& path, XmlParseFailure* failure);
// Copies length bytes and parses them; failures empty the document and are
// not reported. True when parsed.
bool XmlDocumentParseBuffer(XmlDocument* document, const char* text, size_t length);
// A document parsed from a settings text (UTF-8); empty when the text is no
// XML. Kept on the heap: the document holds its node pool.
std::unique_ptr<XmlDocument> XmlDocumentFromText(const QString& text);
// Frees the node pool and the text; the document can parse again.
void XmlDocumentDestroy(XmlDocument* document);
// The tree printed with rapidxml's default indentation.
QByteArray XmlDocumentPrint(const XmlDocument& document);

// Child nodes of every kind (elements, data, CDATA); 0 for null.
int XmlChildCount(const XmlNode* node);
// The first element of that name among the direct children, else the first
// hit of the same search in each child's subtree in order. A null name takes
// the first child.
XmlNode* XmlFindChild(const XmlNode* node, const char* name, bool caseSensitive);
// Direct lookups that accept null nodes; a null name matches any.
XmlNode* XmlFirstChild(const XmlNode* node, const char* name = nullptr, bool caseSensitive = false);
XmlNode* XmlNextSibling(const XmlNode* node, const char* name = nullptr, bool caseSensitive = false);
XmlAttribute* XmlFindAttribute(const XmlNode* node, const char* name, bool caseSensitive = false);
// Value text of a node or attribute as UTF-8 text; empty for null.
QString XmlNodeText(const XmlNode* node);
QString XmlAttributeText(const XmlAttribute* attribute);

// The node's value read as an unsigned 64-bit number ("0x" hexadecimal, a
// leading 0 octal, else decimal; surrounding white space allowed); the
// default for a null node or a value that is no such number.
U64 XmlNodeValueULongLong(const XmlNode* node, U64 defaultValue);

// One element with text children, printed the way the probe settings hold
// it: markup characters escaped, double quotes left plain. The text grows as
// needed, so no value is cut off.
QByteArray XmlSettingsElementText(const char* name, const QList<QPair<QByteArray, QByteArray>>& children);
// "0x" and the fewest hexadecimal digits of the value (at least one).
QByteArray XmlHexValueText(U64 value);

// A new element from the document's pool with copies of name and value
// (value may be null); null for a null name. Not attached to any parent.
XmlNode* XmlNewElement(XmlDocument* document, const char* name, const char* value);
