/*
 * Loads XML into a rapidxml tree and offers lookups, value conversion and printing on it. The
 * parse entry points put their own copy of the bytes into the document and hand it to
 * ParseOwnedText, which checks the nesting, parses in place and empties the document on failure.
 * Nodes point into that text or into the tree's memory pool, so they are valid only until the
 * document is parsed again, emptied or deleted. The lookup helpers accept a null node, which lets
 * calls be chained without checks in between.
 */
#include "foundation/XmlDocument.h"

#include <memory>

#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"

#include <rapidxml/rapidxml_print.hpp>

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <string>

namespace {

using Tables = rapidxml::internal::lookup_tables<0>;

// The cast matters here and in the next three tests: where char is signed, a byte from 0x80 up
// would index before the table.
bool IsWhitespace(char c)
{
    return Tables::lookup_whitespace[static_cast<unsigned char>(c)] != 0;
}
bool IsNodeNameChar(char c)
{
    return Tables::lookup_node_name[static_cast<unsigned char>(c)] != 0;
}
bool IsAttributeNameChar(char c)
{
    return Tables::lookup_attribute_name[static_cast<unsigned char>(c)] != 0;
}
bool IsDataChar(char c)
{
    return Tables::lookup_text[static_cast<unsigned char>(c)] != 0;
}

// Compares character by character, so that it never reads past the text's
// terminating zero (which differs from every character of prefix).
bool StartsWith(const char* p, const char* prefix)
{
    for (; *prefix; ++p, ++prefix) {
        if (*p != *prefix)
            return false;
    }
    return true;
}

// Skips to just past the terminator; false at the end of the text.
bool SkipPast(const char*& p, const char* terminator)
{
    // The terminator is tested before the zero, and p moves at least once past it, so repeated
    // calls make progress.
    while (!StartsWith(p, terminator)) {
        if (*p == '\0')
            return false;
        ++p;
    }
    p += std::char_traits<char>::length(terminator);
    return true;
}

// rapidxml recurses once per element level, so a deeply nested text would
// exhaust the stack. This walks the text the way rapidxml's parse with
// flags 0 does (same character tables, same constructs) without recursion
// and gives the offset where the nesting passes the limit, or -1. Where
// rapidxml would stop with an error the walk stops too; it never stops
// earlier, so the depth rapidxml reaches is never larger than the one seen.
qsizetype TooDeepOffset(const char* text, int limit)
{
    const char* p = text;
    int depth = 0;
    // A leading byte-order mark is skipped by the parser as well.
    if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB
        && static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;
    for (;;) {
        // Blanks before a tag are skipped at each level, as they carry no nesting.
        while (IsWhitespace(*p))
            ++p;
        if (depth == 0) {
            // Outside an element only markup can follow; this is also where the walk ends at the
            // end of a complete text.
            if (*p != '<')
                return -1;
        } else {
            while (*p != '<') {
                if (*p == '\0')
                    return -1;
                while (IsDataChar(*p))
                    ++p;
            }
            // The end tag's name is not compared with the start tag's, because only the depth
            // counts here.
            if (p[1] == '/') {
                p += 2;
                while (IsNodeNameChar(*p))
                    ++p;
                while (IsWhitespace(*p))
                    ++p;
                if (*p != '>')
                    return -1;
                ++p;
                --depth;
                continue;
            }
        }
        ++p; // '<'

        if (*p == '?') {
            if (!SkipPast(p, "?>"))
                return -1;
            continue;
        }
        if (*p == '!') {
            if (p[1] == '-' && p[2] == '-') {
                // Moves from the '!' to just past "!--".
                p += 3;
                if (!SkipPast(p, "-->"))
                    return -1;
            } else if (StartsWith(p + 1, "[CDATA[")) {
                // The length of "![CDATA[". Tags inside the section are plain data and must not
                // change the depth.
                p += 8;
                if (!SkipPast(p, "]]>"))
                    return -1;
            } else if (StartsWith(p + 1, "DOCTYPE") && IsWhitespace(p[8])) {
                // Covers "!DOCTYPE" and the blank behind it.
                p += 9;
                while (*p != '>') {
                    if (*p == '\0')
                        return -1;
                    if (*p == '[') {
                        ++p;
                        // A '>' inside the brackets does not end the declaration. In <!DOCTYPE a
                        // [<!ELEMENT b ANY>]> only the last one does.
                        int brackets = 1;
                        while (brackets > 0) {
                            if (*p == '[')
                                ++brackets;
                            else if (*p == ']')
                                --brackets;
                            else if (*p == '\0')
                                return -1;
                            ++p;
                        }
                    } else {
                        ++p;
                    }
                }
                ++p;
            } else {
                ++p;
                if (!SkipPast(p, ">"))
                    return -1;
            }
            continue;
        }

        // An element's start tag.
        const char* name = p;
        while (IsNodeNameChar(*p))
            ++p;
        // An empty name covers the end of the text, and a stray end tag outside all elements.
        if (p == name)
            return -1;
        while (IsWhitespace(*p))
            ++p;
        while (IsAttributeNameChar(*p)) {
            ++p;
            while (IsAttributeNameChar(*p))
                ++p;
            while (IsWhitespace(*p))
                ++p;
            if (*p != '=')
                return -1;
            ++p;
            while (IsWhitespace(*p))
                ++p;
            const char quote = *p;
            if (quote != '\'' && quote != '"')
                return -1;
            ++p;
            // A '>' or '<' inside a quoted value is passed over here, so it cannot be taken for
            // the end of the tag.
            while (*p != quote && *p != '\0')
                ++p;
            if (*p != quote)
                return -1;
            ++p;
            while (IsWhitespace(*p))
                ++p;
        }
        if (*p == '>') {
            ++p;
            // The offset is the one just past the start tag: with a limit of 2, <a><b><c> gives 9.
            if (++depth > limit)
                return p - text;
        } else if (p[0] == '/' && p[1] == '>') {
            // An element closed in its own tag has no content, so the depth stays: with a limit of
            // 2, <a><b><c/> passes.
            p += 2;
        } else {
            return -1;
        }
    }
}

struct ParseFailure {
    QString message;
    qsizetype offset = 0;
    int line = 1;
};

// An end tag named in a message is cut to this length.
constexpr qsizetype kMaxQuotedTagBytes = 64;

// True as well when the offset is at or past the end. Zero bytes count as blanks.
bool OnlyBlanksFrom(const QByteArray& text, qsizetype offset)
{
    for (qsizetype i = std::max<qsizetype>(offset, 0); i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0')
            return false;
    }
    return true;
}

int LineAt(const QByteArray& text, qsizetype offset)
{
    const qsizetype end = std::min(offset, text.size());
    return 1 + int(std::count(text.constBegin(), text.constBegin() + end, '\n'));
}

// The tree goes first because its nodes point into the text.
void Empty(XmlDocument* document)
{
    document->tree.clear();
    document->text.clear();
}

// Parses document->text in place; on failure the document is empty and the
// failure says why.
template <int Flags = 0>
bool ParseOwnedText(XmlDocument* document, ParseFailure* failure)
{
    document->tree.clear();
    try {
        // Has to run before the parse, which recurses per level and writes into the same text.
        const qsizetype deep = TooDeepOffset(document->text.constData(), XML_MAX_NESTING);
        if (deep >= 0) {
            failure->message = QStringLiteral("element nesting too deep");
            failure->offset = deep;
            failure->line = LineAt(document->text, deep);
            Empty(document);
            return false;
        }
        // data() detaches once, so the tree points into this document's copy.
        document->tree.parse<Flags>(document->text.data());
        return true;
    } catch (const rapidxml::parse_error& e) {
        failure->message = QString::fromLatin1(e.what());
        const char* where = e.where<char>();
        const char* start = document->text.constData();
        // Offsets are only taken from a pointer inside the text; any other gives 0. constData()
        // does not detach, so both pointers refer to the buffer that was parsed.
        failure->offset = (where && where >= start && where <= start + document->text.size()) ? where - start : 0;
        failure->line = LineAt(document->text, failure->offset);
        const bool endTag = failure->message == QLatin1String("invalid closing tag name")
                            || failure->message == QLatin1String("expected >");
        if (endTag && OnlyBlanksFrom(document->text, failure->offset)) {
            // The text ends inside an end tag: a file cut short, not a tag
            // that does not match.
            failure->message = QStringLiteral("the file ends inside an end tag; it looks cut short");
        } else if (failure->message == QLatin1String("invalid closing tag name")) {
            // Name the end tag that does not match: the parser stops just
            // past its name.
            const qsizetype open = document->text.lastIndexOf("</", failure->offset);
            if (open >= 0) {
                QByteArray tag = document->text.mid(open + 2, failure->offset - open - 2).simplified();
                tag.truncate(kMaxQuotedTagBytes);
                failure->message = QStringLiteral("end tag </%1> does not match the element it should close")
                                       .arg(QString::fromUtf8(tag));
            }
        } else if (failure->message == QLatin1String("unexpected end of data")) {
            failure->message = QStringLiteral("the file ends inside an element (unexpected end of data); it "
                                              "looks cut short");
        }
    } catch (...) {
        // Reached for example when memory runs out; the empty message tells callers that no parse
        // error was found.
        failure->message.clear();
        failure->offset = 0;
    }
    Empty(document);
    return false;
}

// Looks at all direct children before going deeper, but then finishes one child's subtree before
// the next. A match deep under the first child therefore wins over a shallower one under the
// second. Below the depth limit the search gives up with null.
XmlNode* FindChildRecursive(const XmlNode* node, const char* name, bool caseSensitive, int depth)
{
    if (!node || depth > XML_MAX_NESTING)
        return nullptr;
    // Without a name the first child of whatever type is the answer, which may be a text node.
    if (!name)
        return node->first_node();
    for (XmlNode* child = node->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element
            && rapidxml::internal::compare(child->name(), child->name_size(), name,
                                           std::char_traits<char>::length(name), caseSensitive))
            return child;
    }
    for (XmlNode* child = node->first_node(); child; child = child->next_sibling()) {
        if (XmlNode* hit = FindChildRecursive(child, name, caseSensitive, depth + 1))
            return hit;
    }
    return nullptr;
}

} // namespace

// Failures go to the log. An empty text parses without error, yet the result is false and nothing
// is logged.
bool XmlDocumentParseFile(XmlDocument* document, const QString& path)
{
    if (!document)
        return false;
    ParseFailure failure;
    try {
        document->text = ReadFileBytes(path);
    } catch (...) {
        // Out of memory for a huge file: report as a failure of this file.
        Empty(document);
        WriteLogError(QStringLiteral("Error parsing xml document ") + path + QStringLiteral(":  at position 0"));
        return false;
    }
    if (ParseOwnedText(document, &failure))
        return !document->text.isEmpty();
    WriteLogError(QStringLiteral("Error parsing xml document ") + path + QStringLiteral(": ") + failure.message
                  + QStringLiteral(" at position ") + QString::number(failure.offset));
    return false;
}

// Differs from XmlDocumentParseFile in that end tags have to match their start tags, and in that
// the failure goes to the caller instead of the log. The failure pointer may be null. For an empty
// text the result is false and the failure is left as it was.
bool XmlDocumentParseFileStrict(XmlDocument* document, const QString& path, XmlParseFailure* failure)
{
    if (!document)
        return false;
    ParseFailure found;
    try {
        document->text = ReadFileBytes(path);
    } catch (...) {
        Empty(document);
        if (failure)
            *failure = XmlParseFailure{QStringLiteral("out of memory"), 0, 1};
        return false;
    }
    if (ParseOwnedText<rapidxml::parse_validate_closing_tags>(document, &found))
        return !document->text.isEmpty();
    if (failure)
        *failure = XmlParseFailure{found.message, found.offset, found.line};
    return false;
}

// Copies the bytes, so the caller's buffer can go away afterwards. Unlike the file functions it
// returns true for an empty text, and a failure's details are dropped.
bool XmlDocumentParseBuffer(XmlDocument* document, const char* text, size_t length)
{
    if (!document)
        return false;
    if (!text && length > 0) {
        Empty(document);
        return false;
    }
    ParseFailure failure;
    try {
        document->text = QByteArray(text, static_cast<qsizetype>(length));
    } catch (...) {
        Empty(document);
        return false;
    }
    return ParseOwnedText(document, &failure);
}

// Empties the document but does not delete it, so the object can be parsed into again.
void XmlDocumentDestroy(XmlDocument* document)
{
    if (document)
        Empty(document);
}

// Comments, the XML declaration and a DOCTYPE are missing from the output for a document parsed
// here, since the parse flags in use do not make nodes for them.
QByteArray XmlDocumentPrint(const XmlDocument& document)
{
    std::string out;
    rapidxml::print(std::back_inserter(out), document.tree);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

// The result is never null: text that fails to parse gives an empty document, so callers have to
// look for the nodes they need.
std::unique_ptr<XmlDocument> XmlDocumentFromText(const QString& text)
{
    auto document = std::make_unique<XmlDocument>();
    const QByteArray bytes = text.toUtf8();
    XmlDocumentParseBuffer(document.get(), bytes.constData(), size_t(bytes.size()));
    return document;
}

QByteArray XmlSettingsElementText(const char* name, const QList<QPair<QByteArray, QByteArray>>& children)
{
    // Only a workspace for the nodes; the returned bytes do not depend on it.
    auto document = std::make_unique<XmlDocument>();
    XmlNode* element = XmlNewElement(document.get(), name, nullptr);
    if (!element)
        return {};
    document->tree.append_node(element);
    for (const auto& [key, value] : children)
        element->append_node(XmlNewElement(document.get(), key.constData(), value.constData()));
    QByteArray text = XmlDocumentPrint(*document);
    // The printer escapes quotes, but element text may hold them plainly: a&quot;b becomes a"b
    // again. A value that itself contains "&quot;" is printed as "&amp;quot;" and is not matched.
    text.replace("&quot;", "\"");
    return text.trimmed();
}

QByteArray XmlHexValueText(U64 value)
{
    // Only the digits are made upper case, so 0x1af gives "0x1AF" and 0 gives "0x0".
    // XmlNodeValueULongLong reads this form back.
    return "0x" + QByteArray::number(qulonglong(value), 16).toUpper();
}

// Text nodes count too: <a>hi<b/></a> has 2 children.
int XmlChildCount(const XmlNode* node)
{
    int count = 0;
    if (node) {
        for (const XmlNode* child = node->first_node(); child; child = child->next_sibling())
            ++count;
    }
    return count;
}

XmlNode* XmlFindChild(const XmlNode* node, const char* name, bool caseSensitive)
{
    // Starts at depth 0 and searches the whole subtree; XmlFirstChild looks at direct children
    // only.
    return FindChildRecursive(node, name, caseSensitive, 0);
}

XmlNode* XmlFirstChild(const XmlNode* node, const char* name, bool caseSensitive)
{
    // The 0 has rapidxml measure the name itself, and a null name matches any child.
    return node ? node->first_node(name, 0, caseSensitive) : nullptr;
}

XmlNode* XmlNextSibling(const XmlNode* node, const char* name, bool caseSensitive)
{
    // rapidxml requires a parent for this step, so a detached node or the document itself gives
    // null.
    return node && node->parent() ? node->next_sibling(name, 0, caseSensitive) : nullptr;
}

XmlAttribute* XmlFindAttribute(const XmlNode* node, const char* name, bool caseSensitive)
{
    return node ? node->first_attribute(name, 0, caseSensitive) : nullptr;
}

QString XmlNodeText(const XmlNode* node)
{
    // For an element this is its first piece of text only: <a>x<b/>y</a> gives "x".
    return node ? QString::fromUtf8(node->value(), static_cast<qsizetype>(node->value_size())) : QString();
}

QString XmlAttributeText(const XmlAttribute* attribute)
{
    return attribute ? QString::fromUtf8(attribute->value(), static_cast<qsizetype>(attribute->value_size()))
                     : QString();
}

// Reads decimal, "0x" hexadecimal and leading-zero octal: "31", "0x1F" and "037" all give 31.
// Missing, blank, malformed or overflowing text gives the default, so a caller cannot tell these
// cases apart.
U64 XmlNodeValueULongLong(const XmlNode* node, U64 defaultValue)
{
    if (!node)
        return defaultValue;
    const char* begin = node->value();
    const char* end = begin + node->value_size();
    // The parser keeps blanks around an element's text, and from_chars does not skip them.
    while (begin < end && IsWhitespace(*begin))
        ++begin;
    while (end > begin && IsWhitespace(end[-1]))
        --end;
    if (begin == end)
        return defaultValue;
    int base = 10;
    // A single "0" is too short for either prefix and is read as decimal.
    if (end - begin >= 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        base = 16;
        begin += 2;
    } else if (end - begin >= 2 && begin[0] == '0') {
        base = 8;
        ++begin;
    }
    // from_chars takes no sign or prefix of its own; a '+' or '-' is no number.
    if (begin == end || *begin == '+' || *begin == '-')
        return defaultValue;
    U64 value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, base);
    // The whole text has to be used: "12a" stops at the 'a', and "08" is not octal, so both give
    // the default.
    if (error != std::errc() || stop != end)
        return defaultValue;
    return value;
}

// Name and value are copied into the document's pool, so the caller's strings may be temporary.
// The node is not attached to the tree; the caller appends it where it belongs, and it must not be
// used after the document is emptied.
XmlNode* XmlNewElement(XmlDocument* document, const char* name, const char* value)
{
    if (!document || !name)
        return nullptr;
    char* nameCopy = document->tree.allocate_string(name);
    char* valueCopy = value ? document->tree.allocate_string(value) : nullptr;
    return document->tree.allocate_node(rapidxml::node_element, nameCopy, valueCopy);
}
