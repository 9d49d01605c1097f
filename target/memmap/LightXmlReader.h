#pragma once
// The small XML reader of memory map files: it reads a whole file into a
// tree of elements with attributes and knows only what those files need:
// nested elements, attributes in double quotes, comments, document type
// declarations and a leading XML declaration. Text between elements is not
// accepted. The tree lives on the heap; a user frees the root's tree with
// XmlFreeTree and then the document with XmlFree.
#include "foundation/Types.h"

#include <QString>

// Names and values keep at most this many characters.
constexpr int XML_MAX_TEXT = 127;

struct XML_ATTRIBUTE {
    char* name;
    char* value;
    I32 nameLength;
    I32 valueLength;
    XML_ATTRIBUTE* previous;
    XML_ATTRIBUTE* next;
};

struct XML_ELEMENT {
    char* name;
    I32 nameLength;
    XML_ATTRIBUTE* attributes;
    XML_ELEMENT* parent;
    XML_ELEMENT* previousSibling;
    XML_ELEMENT* nextSibling;
    XML_ELEMENT* firstChild;
};

struct XML_DOC {
    XML_ELEMENT* root; // null when the text was rejected
};

// Null when the file cannot be opened or read, is empty or too large, or
// memory runs out; a document with a null root when the text was rejected.
// error (optional) receives why, with the position in the text where the
// reading stopped.
XML_DOC* XmlReadFile(const char* path, QString* error = nullptr);
// Parses a zero-terminated text of the given length into document->root.
XML_ELEMENT* XmlParseText(XML_DOC* document, const char* text, size_t length, QString* error = nullptr);
// Frees the element, its following siblings, all their descendants and
// attributes, without recursion.
void XmlFreeTree(XML_ELEMENT* element);
void XmlFreeAttributes(XML_ATTRIBUTE* list);
// Null after reporting "Failed to allocate 0x%.8X bytes of memory!".
void* XmlAlloc(U32 size);
void XmlFree(void* pointer);

// The first attribute whose name equals the given one without regard to
// ASCII case; null when none.
const XML_ATTRIBUTE* XmlFindAttributeNoCase(const XML_ELEMENT* element, const char* name);

