// Feeds arbitrary bytes to the XML helper through the entry points the
// program uses, then walks what was parsed with every lookup.
#include "foundation/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// The tree itself is depth 0 and nodes at XML_MAX_NESTING are still visited; anything deeper is
// cut off, which bounds the recursion.
void Walk(const XmlNode* node, int depth)
{
    if (!node || depth > XML_MAX_NESTING)
        return;
    XmlChildCount(node);
    XmlNodeValueULongLong(node, 0);
    XmlNodeText(node);
    for (const XmlAttribute* a = node->first_attribute(); a; a = a->next_attribute())
        XmlAttributeText(a);
    XmlFindAttribute(node, "name", false);
    XmlFirstChild(node, "NAME", false);
    for (const XmlNode* child = node->first_node(); child; child = child->next_sibling())
        Walk(child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One document serves all inputs, so each parse starts on an object that earlier inputs have
    // used.
    static const std::unique_ptr<XmlDocument> document = std::make_unique<XmlDocument>();
    if (XmlDocumentParseBuffer(document.get(), reinterpret_cast<const char*>(data), size)) {
        Walk(&document->tree, 0);
        XmlFindChild(&document->tree, "register", false);
        XmlFindChild(&document->tree, "Speed", true);
        // A tree without a first node has nothing to append to. The element is added after the
        // walk and lookups, so those see parsed nodes only, while printing also covers one built
        // here.
        if (XmlNode* root = document->tree.first_node())
            root->append_node(XmlNewElement(document.get(), "added", "1"));
        XmlDocumentPrint(*document);
    }
    return 0;
}
