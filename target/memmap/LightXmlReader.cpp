/*
 * Reads a small subset of XML into a tree of heap-allocated elements linked by parent, sibling and
 * first-child pointers. XmlReadFile loads the whole file into a terminated buffer, XmlParseText
 * walks it with one cursor, and names and values are copied, so the buffer can be freed once
 * parsing ends. The parser keeps no stack: the last element read and a flag for whether it is
 * still open decide where the next one is linked. A rejected text frees the tree built so far and
 * reports the line and offset. Memory comes from XmlAlloc and goes back through XmlFree.
 */
#include "target/memmap/LightXmlReader.h"

#include "foundation/MessageLog.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void ReportXmlAllocFailure(size_t size)
{
    char text[64];
    std::snprintf(text, sizeof text, "Failed to allocate 0x%.8X bytes of memory!", unsigned(size));
    WriteLogError(QString::fromLatin1(text));
}

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Hyphen, underscore, colon and dot are not name characters and end a name.
bool IsXmlNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!';
}

// Folds ASCII letters only; the terminator is compared like any other character, so "ab" and "abc"
// differ at the third step.
bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

// The reading position in a zero-terminated text of known length.
struct XmlCursor {
    const char* text;
    const char* p;
    const char* end;

    // A zero byte inside the text ends it just as the known length does.
    bool AtEnd() const { return p >= end || *p == '\0'; }
    bool StartsWith(const char* s) const
    {
        const size_t n = std::strlen(s);
        return size_t(end - p) >= n && std::memcmp(p, s, n) == 0;
    }
    void SkipSpace()
    {
        while (!AtEnd() && IsXmlSpace(*p))
            ++p;
    }
    // Moves behind the next occurrence of s, or to the end.
    void SkipPast(const char* s)
    {
        const size_t n = std::strlen(s);
        while (!AtEnd()) {
            if (StartsWith(s)) {
                p += n;
                return;
            }
            ++p;
        }
    }
    // Reads name characters; keeps the first XML_MAX_TEXT of them.
    int ReadName(char* out)
    {
        // out needs room for XML_MAX_TEXT + 1 characters. The return value counts the dropped
        // characters too, and 0 means no name stood here.
        int total = 0, kept = 0;
        while (!AtEnd() && IsXmlNameChar(*p)) {
            if (kept < XML_MAX_TEXT)
                out[kept++] = *p;
            ++p;
            ++total;
        }
        out[kept] = '\0';
        return total;
    }
};

char* CopyXmlText(const char* text, int length)
{
    auto* copy = static_cast<char*>(XmlAlloc(U32(length + 1)));
    if (copy) {
        std::memcpy(copy, text, size_t(length));
        copy[length] = '\0';
    }
    return copy;
}

void FreeXmlElementOnly(XML_ELEMENT* element)
{
    XmlFreeAttributes(element->attributes);
    XmlFree(element->name);
    XmlFree(element);
}

QString XmlErrorAt(const XmlCursor& c, const char* what)
{
    int line = 1;
    for (const char* q = c.text; q < c.p && q < c.end; ++q)
        line += *q == '\n';
    return QStringLiteral("%1 at line %2 (offset %3)").arg(QLatin1String(what)).arg(line).arg(c.p - c.text);
}

// Skips white space, comments, document type declarations and processing
// instructions (the XML declaration most tools write first).
void SkipXmlMarkup(XmlCursor& c)
{
    // Loops because these can follow one another in any order. An unterminated one moves the
    // position to the end, which ends the loop.
    for (;;) {
        c.SkipSpace();
        if (c.StartsWith("<!--"))
            c.SkipPast("-->");
        else if (c.StartsWith("<!DOC"))
            c.SkipPast(">");
        else if (c.StartsWith("<?"))
            c.SkipPast("?>");
        else
            return;
    }
}

// The attributes of a tag; the position stays at the character that ended
// the list. An attribute name without "=" discards the list.
XML_ATTRIBUTE* ParseXmlAttributes(XmlCursor& c)
{
    XML_ATTRIBUTE* first = nullptr;
    XML_ATTRIBUTE* last = nullptr;
    char name[XML_MAX_TEXT + 1];
    for (;;) {
        c.SkipSpace();
        if (c.AtEnd() || *c.p == '/' || *c.p == '>')
            return first;
        c.ReadName(name);
        c.SkipSpace();
        if (c.AtEnd() || *c.p != '=') {
            XmlFreeAttributes(first);
            return nullptr;
        }
        ++c.p;
        c.SkipSpace();
        const char* value = c.p;
        int valueLength = 0;
        if (!c.AtEnd() && *c.p == '"') {
            ++c.p;
            value = c.p;
            while (!c.AtEnd() && *c.p != '"')
                ++c.p;
            // A longer value is cut to XML_MAX_TEXT characters, but the position still moves
            // behind the closing quote.
            valueLength = int(std::min<ptrdiff_t>(c.p - value, XML_MAX_TEXT));
            if (!c.AtEnd())
                ++c.p;
        }
        auto* attribute = static_cast<XML_ATTRIBUTE*>(XmlAlloc(sizeof(XML_ATTRIBUTE)));
        if (!attribute) {
            XmlFreeAttributes(first);
            return nullptr;
        }
        std::memset(attribute, 0, sizeof *attribute);
        attribute->nameLength = I32(std::strlen(name));
        attribute->valueLength = valueLength;
        attribute->name = CopyXmlText(name, attribute->nameLength);
        attribute->value = CopyXmlText(value, valueLength);
        attribute->previous = last;
        if (last)
            last->next = attribute;
        else
            first = attribute;
        last = attribute;
        // Linked before this check, so freeing from first also releases the attribute whose copy
        // failed.
        if (!attribute->name || !attribute->value) {
            XmlFreeAttributes(first);
            return nullptr;
        }
    }
}

} // namespace

void* XmlAlloc(U32 size)
{
    // malloc(0) may return null, so one byte is requested instead and null always means failure.
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        ReportXmlAllocFailure(size);
    return memory;
}

void XmlFree(void* pointer)
{
    std::free(pointer);
}

void XmlFreeAttributes(XML_ATTRIBUTE* list)
{
    while (list) {
        XML_ATTRIBUTE* next = list->next;
        XmlFree(list->name);
        XmlFree(list->value);
        XmlFree(list);
        list = next;
    }
}

void XmlFreeTree(XML_ELEMENT* element)
{
    // A file may nest deeply and hold long sibling chains: no recursion.
    std::vector<XML_ELEMENT*> pending;
    if (element)
        pending.push_back(element);
    // Walks one sibling chain at a time and sets each child chain aside before its parent is
    // freed. For a root with children b and c, the root is freed first, then b and c in one walk.
    while (!pending.empty()) {
        XML_ELEMENT* e = pending.back();
        pending.pop_back();
        while (e) {
            XML_ELEMENT* next = e->nextSibling;
            if (e->firstChild)
                pending.push_back(e->firstChild);
            FreeXmlElementOnly(e);
            e = next;
        }
    }
}

XML_ELEMENT* XmlParseText(XML_DOC* document, const char* text, size_t length, QString* error)
{
    // Null here leaves error untouched, as does a text holding only skipped markup, so a null
    // result alone does not mean a malformed text.
    if (!text)
        return nullptr;
    XmlCursor c{text, text, text + length};
    XML_ELEMENT* root = nullptr;
    XML_ELEMENT* current = nullptr;
    bool currentOpen = false;
    char name[XML_MAX_TEXT + 1];
    // The message is built from the position at the moment of rejection, so the cursor must not
    // move before the call.
    const auto reject = [&](const char* what) -> XML_ELEMENT* {
        if (error)
            *error = XmlErrorAt(c, what);
        XmlFreeTree(root);
        return nullptr;
    };
    for (;;) {
        SkipXmlMarkup(c);
        if (c.AtEnd())
            return root;
        if (*c.p != '<')
            return reject("text outside a tag");
        ++c.p;
        c.SkipSpace();
        const bool endTag = !c.AtEnd() && *c.p == '/';
        if (endTag)
            ++c.p;
        c.SkipSpace();
        if (c.ReadName(name) == 0)
            return reject("tag without a name");
        if (endTag) {
            // An end tag is matched against the parent of the last element read. When b is the
            // self-closed child of a, the end tag of a finds b current, its parent a matches, and
            // a becomes the current, closed element.
            XML_ELEMENT* parent = current ? current->parent : nullptr;
            if (!parent || !EqualNoCase(parent->name, name))
                return reject("end tag without its start tag");
            c.SkipSpace();
            if (c.AtEnd() || *c.p != '>')
                return reject("\">\" expected");
            ++c.p;
            current = parent;
            currentOpen = false;
        } else {
            auto* element = static_cast<XML_ELEMENT*>(XmlAlloc(sizeof(XML_ELEMENT)));
            if (!element)
                return reject("out of memory");
            std::memset(element, 0, sizeof *element);
            element->nameLength = I32(std::strlen(name));
            element->name = CopyXmlText(name, element->nameLength);
            element->attributes = ParseXmlAttributes(c);
            if (!root) {
                root = element;
            } else if (currentOpen) {
                current->firstChild = element;
                element->parent = current;
            } else {
                // The last element is closed, so the new one follows it under the same parent; at
                // the top level that parent is null, and later elements become siblings of the
                // root.
                current->nextSibling = element;
                element->previousSibling = current;
                element->parent = current->parent;
            }
            current = element;
            // Checked only after linking, so that reject can reach the element through root.
            if (!element->name)
                return reject("out of memory");
            c.SkipSpace();
            const bool closed = !c.AtEnd() && *c.p == '/';
            if (closed)
                ++c.p;
            c.SkipSpace();
            if (c.AtEnd() || *c.p != '>')
                return reject("\">\" expected");
            ++c.p;
            currentOpen = !closed;
        }
        if (c.AtEnd())
            return root;
    }
    (void)document;
}

XML_DOC* XmlReadFile(const char* path, QString* error)
{
    const auto fail = [error](const QString& why) -> XML_DOC* {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!path)
        return fail(QStringLiteral("no file name"));
    QFile file(QString::fromLocal8Bit(path));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be opened"));
    const qint64 size = file.size();
    if (size <= 0)
        return fail(QStringLiteral("is empty"));
    // The limit keeps size + 1 within the 32 bits XmlAlloc takes: the largest size allowed,
    // 0xFFFFFFFE, asks for 0xFFFFFFFF.
    if (size >= qint64(0xFFFFFFFF))
        return fail(QStringLiteral("is too large"));
    auto* text = static_cast<char*>(XmlAlloc(U32(size + 1)));
    if (!text)
        return fail(QStringLiteral("out of memory"));
    const qint64 read = file.read(text, size);
    if (read != size) {
        XmlFree(text);
        return fail(QStringLiteral("cannot be read"));
    }
    text[size] = '\0';
    auto* document = static_cast<XML_DOC*>(XmlAlloc(sizeof(XML_DOC)));
    if (!document) {
        XmlFree(text);
        return fail(QStringLiteral("out of memory"));
    }
    // A parse failure still returns a document, with a null root and the reason in error, so the
    // caller has to look at root as well.
    document->root = XmlParseText(document, text, size_t(size), error);
    XmlFree(text);
    return document;
}

const XML_ATTRIBUTE* XmlFindAttributeNoCase(const XML_ELEMENT* element, const char* name)
{
    // A null element gives null, and the first of several attributes with the same name wins.
    for (const XML_ATTRIBUTE* a = element ? element->attributes : nullptr; a; a = a->next)
        if (EqualNoCase(a->name, name))
            return a;
    return nullptr;
}
