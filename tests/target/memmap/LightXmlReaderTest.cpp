// The memory map files' small XML reader: what it links, what it keeps and
// what it rejects, including input that must not crash or hang it.
#include "target/memmap/LightXmlReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <list>
#include <string>

namespace {

struct XmlDocHolder {
    XML_DOC* doc = nullptr;
    ~XmlDocHolder()
    {
        if (doc) {
            XmlFreeTree(doc->root);
            XmlFree(doc);
        }
    }
};

// Parses a text through a file, as the program reads it.
class LightXmlReader : public ::testing::Test {
protected:
    XML_DOC* Read(const std::string& text)
    {
        const QString path = dir.filePath(QStringLiteral("map%1.xml").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
        file.close();
        holder.emplace_back();
        holder.back().doc = XmlReadFile(QFile::encodeName(path).constData(), &error);
        return holder.back().doc;
    }
    XML_ELEMENT* Root(const std::string& text)
    {
        XML_DOC* doc = Read(text);
        return doc ? doc->root : nullptr;
    }
    // "name(child,child(grandchild))" with attributes as name[a=v].
    static std::string Shape(const XML_ELEMENT* e)
    {
        std::string out;
        for (; e; e = e->nextSibling) {
            out += e->name;
            for (const XML_ATTRIBUTE* a = e->attributes; a; a = a->next)
                out += std::string("[") + a->name + "=" + a->value + "]";
            if (e->firstChild)
                out += "(" + Shape(e->firstChild) + ")";
            if (e->nextSibling)
                out += ",";
        }
        return out;
    }

    QTemporaryDir dir;
    int files = 0;
    QString error;
    std::list<XmlDocHolder> holder;
};

TEST_F(LightXmlReader, LinksChildrenSiblingsAndParents)
{
    XML_ELEMENT* root = Root("<Map><A x=\"1\"/><B y=\"2\" z=\"3\"/><C/></Map>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Shape(root), "Map(A[x=1],B[y=2][z=3],C)");
    int count = 0;
    for (XML_ELEMENT* e = root->firstChild; e; e = e->nextSibling, ++count) {
        EXPECT_EQ(e->parent, root);
        if (e->previousSibling) {
            EXPECT_EQ(e->previousSibling->nextSibling, e);
        }
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(root->firstChild->previousSibling, nullptr);
    EXPECT_EQ(root->firstChild->attributes->nameLength, 1);
    EXPECT_EQ(root->firstChild->attributes->valueLength, 1);

    // An element after an end tag is the next sibling of the closed one.
    EXPECT_EQ(Shape(Root("<R><A><B/></A><C/></R>")), "R(A(B),C)");
    EXPECT_EQ(Root("<R><A><B/></A><C/></R>")->firstChild->nextSibling->parent->name, std::string("R"));
}

TEST_F(LightXmlReader, AcceptsWhatMemoryMapFilesHold)
{
    const struct {
        const char* text;
        const char* shape;
    } cases[] = {
        // Most tools write an XML declaration first.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Map><S a=\"1\"/></Map>", "Map(S[a=1])"},
        {"<!-- a --><Map><!-- b --><S/>\r\n\t<!-- c --><T/></Map><!-- d -->", "Map(S,T)"},
        {"<!DOCTYPE Map><Map><S/></Map>", "Map(S)"},
        // A comment that runs to the end ends the reading.
        {"<Map><S/><!-- never closed", "Map(S)"},
        // End tags compare names without regard to case.
        {"<MemoryMap><S/></memorymap>", "MemoryMap(S)"},
        // Elements still open at the end are accepted.
        {"<Map><S/>", "Map(S)"},
        {"<Map a=\"x>y\" b = \"\"/>", "Map[a=x>y][b=]"},
        // No quote: an empty value, and the tag goes on there.
        {"<Map a= /><X/>", "Map[a=],X"},
        // An attribute name without "=" drops the tag's attributes.
        {"<Map a=\"1\" b/>", "Map"},
    };
    for (const auto& c : cases) {
        XML_ELEMENT* root = Root(c.text);
        ASSERT_NE(root, nullptr) << c.text << ": " << error.toStdString();
        EXPECT_EQ(Shape(root), c.shape) << c.text;
    }
}

TEST_F(LightXmlReader, RejectsTextItDoesNotKnowAndSaysWhere)
{
    const char* rejected[] = {
        "<Map>text</Map>",
        "<Map><S/></Map>trailing",
        "<Map_x><S/></Map_x>",   // the name ends at "_"
        "<Map a:b=\"1\"/>",      // and so does an attribute name at ":"
        "<Map></Map>",           // an end tag needs a child before it
        "<Map><S/></Other>",
        "</Map>",
        "< >",
        "<Map><S/",
        "<Map x=\"1\"",
        "<Map c=\"the value runs to the end",
        "\x01\x02\xff",
    };
    for (const char* text : rejected) {
        XML_DOC* doc = Read(text);
        ASSERT_NE(doc, nullptr) << text;
        EXPECT_EQ(doc->root, nullptr) << text;
        EXPECT_TRUE(error.contains(QStringLiteral("line 1"))) << text << ": " << error.toStdString();
    }
}

TEST_F(LightXmlReader, KeepsTheFirst127CharactersOfNamesAndValues)
{
    const std::string longValue(200, 'v');
    const std::string longName(300, 'N');
    XML_ELEMENT* root = Root("<" + longName + " a=\"" + longValue + "\"><S/></" + longName + ">");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->nameLength, 127);
    EXPECT_EQ(std::strlen(root->name), 127u);
    EXPECT_EQ(root->attributes->valueLength, 127);
    EXPECT_EQ(std::string(root->attributes->value), std::string(127, 'v'));
}

TEST_F(LightXmlReader, EmptyOrMissingFilesGiveNoDocument)
{
    EXPECT_EQ(Read(""), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("empty")));
    EXPECT_EQ(XmlReadFile(QFile::encodeName(dir.filePath(QStringLiteral("none.xml"))).constData(), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be opened")));
    EXPECT_EQ(XmlReadFile(nullptr), nullptr);
}

TEST_F(LightXmlReader, DeepNestingAndLongSiblingChainsAreReadAndFreedWithoutRecursion)
{
    // Half a million levels would overflow the stack of a recursive walk.
    std::string deep;
    for (int i = 0; i < 500000; ++i)
        deep += "<a>";
    XML_ELEMENT* root = Root(deep);
    ASSERT_NE(root, nullptr);
    int depth = 0;
    for (const XML_ELEMENT* e = root; e; e = e->firstChild)
        ++depth;
    EXPECT_EQ(depth, 500000);

    std::string wide = "<Map>";
    for (int i = 0; i < 200000; ++i)
        wide += "<S/>";
    root = Root(wide + "</Map>");
    ASSERT_NE(root, nullptr);
    int siblings = 0;
    for (const XML_ELEMENT* e = root->firstChild; e; e = e->nextSibling)
        ++siblings;
    EXPECT_EQ(siblings, 200000);
}

} // namespace
