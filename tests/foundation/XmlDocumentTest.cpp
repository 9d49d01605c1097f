/*
 * Checks reading XML from files and buffers, looking up nodes and attributes, reading numbers and
 * printing new elements. Each test gets a fresh document, a temporary folder and a hook that
 * collects logged errors in g_errors. WriteFile and Parse feed the document and Root reads its
 * tree. A syntax error in a file is logged while one in a buffer is not, so tests check the list
 * as well as the result.
 */
#include "foundation/MessageLog.h"
#include "foundation/XmlDocument.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// A global because the hook is a plain function that can't reach the fixture. SetUp empties it, so
// counts start at 0 in each test.
QStringList g_errors;

void RecordError(const QString& text)
{
    g_errors.append(text);
}

class XmlDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_errors.clear();
        SetLogErrorHook(&RecordError);
        // A fatal failure here keeps the test body from running without a folder.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { SetLogErrorHook(nullptr); }

    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        // The destructor closes the file on return and so flushes it; a parse that follows sees
        // all the bytes.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Callers often pass a temporary that is gone by the next statement, yet nodes are read
    // afterwards, so the document must hold its own copy of the text. The explicit size lets a
    // zero byte reach the parser.
    bool Parse(const QByteArray& text) { return XmlDocumentParseBuffer(doc.get(), text.constData(), text.size()); }
    XmlNode* Root() { return doc->tree.first_node(); }

    QTemporaryDir dir;
    // 64 KiB of pool inside: kept off the stack.
    std::unique_ptr<XmlDocument> doc = std::make_unique<XmlDocument>();
};

} // namespace

TEST_F(XmlDocumentTest, FileWithSyntaxErrorIsLoggedAndLeavesNothing)
{
    // Three characters, then four, then three: the text is 10 long, which is the position the
    // message names.
    const QString path = WriteFile("f.xml", "<a><b/></a");
    EXPECT_FALSE(XmlDocumentParseFile(doc.get(), path));
    ASSERT_EQ(g_errors.size(), 1);
    // Cut inside the end tag: told as a file cut short.
    EXPECT_EQ(g_errors.first(),
              "Error parsing xml document " + path
                  + ": the file ends inside an end tag; it looks cut short at position 10");
    // A failed parse leaves no half-built tree behind.
    EXPECT_TRUE(doc->text.isEmpty());
    EXPECT_EQ(XmlChildCount(&doc->tree), 0);
    EXPECT_EQ(Root(), nullptr);

    // The same document parses again once the file is right.
    const QString good = WriteFile("g.xml", "<a><b/></a>");
    EXPECT_TRUE(XmlDocumentParseFile(doc.get(), good));
    ASSERT_NE(Root(), nullptr);
    EXPECT_STREQ(Root()->name(), "a");
    EXPECT_EQ(g_errors.size(), 1);

    // A missing file gives an empty document.
    EXPECT_FALSE(XmlDocumentParseFile(doc.get(), dir.filePath("missing.xml")));
    // Still the one error from before: a missing file returns false without a log line, and the
    // tree of the good file is gone.
    EXPECT_EQ(g_errors.size(), 1);
    EXPECT_EQ(Root(), nullptr);
}

TEST_F(XmlDocumentTest, BufferErrorsAreSilent)
{
    const char* bad[] = {"<a", "<a x=1/>", "<a></a><", "text", "<!-- open", "<?pi", "<a>&#xFFFFFFF;</a>"};
    for (const char* text : bad) {
        EXPECT_FALSE(Parse(text)) << text;
        EXPECT_TRUE(doc->text.isEmpty()) << text;
        EXPECT_EQ(XmlChildCount(&doc->tree), 0) << text;
    }
    EXPECT_TRUE(g_errors.isEmpty());
    // Null with a length is refused, but an empty text of length 0 parses to an empty document.
    EXPECT_FALSE(XmlDocumentParseBuffer(doc.get(), nullptr, 4));
    EXPECT_TRUE(XmlDocumentParseBuffer(doc.get(), "", 0));
}

TEST_F(XmlDocumentTest, EmbeddedZeroEndsTheText)
{
    // The length is given because the constructor would otherwise stop at the zero: 3 + 1 + 4 = 8
    // bytes. Parsing ends after "<a>", which is then unclosed.
    const QByteArray text("<a>\0</a>", 8);
    EXPECT_FALSE(Parse(text));
}

TEST_F(XmlDocumentTest, DeepNestingIsRefusedNotRecursed)
{
    const int deep = 200000;
    EXPECT_FALSE(Parse(QByteArray("<a>").repeated(deep)));
    // The "/>" sits inside an attribute value. A depth count that took it for the end of an empty
    // element would stay low and let this through.
    EXPECT_FALSE(Parse(QByteArray("<a x='/>'>").repeated(deep) + QByteArray("</a>").repeated(deep)));

    const int fine = XML_MAX_NESTING;
    // One <b> inside fine - 1 <a> elements makes exactly XML_MAX_NESTING levels, so the limit
    // itself is allowed; the file below goes one deeper and fails.
    ASSERT_TRUE(Parse(QByteArray("<a>").repeated(fine - 1) + "<b>7</b>" + QByteArray("</a>").repeated(fine - 1)));
    EXPECT_EQ(XmlNodeValueULongLong(XmlFindChild(&doc->tree, "b", true), 0), 7u);

    const QString path = WriteFile("deep.xml", QByteArray("<a>").repeated(fine + 1));
    EXPECT_FALSE(XmlDocumentParseFile(doc.get(), path));
    ASSERT_EQ(g_errors.size(), 1);
    EXPECT_TRUE(g_errors.first().contains("element nesting too deep at position")) << g_errors.first().toStdString();
}

TEST_F(XmlDocumentTest, ByteOrderMarkIsSkipped)
{
    ASSERT_TRUE(Parse("\xEF\xBB\xBF<root v='1'/>"));
    ASSERT_NE(Root(), nullptr);
    EXPECT_STREQ(Root()->name(), "root");
    EXPECT_EQ(XmlAttributeText(XmlFindAttribute(Root(), "v")), "1");
}

TEST_F(XmlDocumentTest, LookupsWithAndWithoutCase)
{
    ASSERT_TRUE(Parse("<?xml version='1.0'?><!-- c --><Settings Mode='Fast'><Speed>4</Speed><speed>5</speed>"
                      "<Name>A &amp; B</Name></Settings>"));
    XmlNode* root = Root();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name(), "Settings");

    // Without case the first match in document order wins, so <Speed> with 4 is found before
    // <speed> with 5. The exact lookup skips to 5.
    EXPECT_EQ(XmlNodeText(XmlFirstChild(root, "SPEED")), "4");
    EXPECT_EQ(XmlNodeText(XmlFirstChild(root, "speed", true)), "5");
    EXPECT_EQ(XmlFirstChild(root, "SPEED", true), nullptr);
    EXPECT_EQ(XmlNodeText(XmlNextSibling(XmlFirstChild(root, "speed"), "SPEED")), "5");
    EXPECT_EQ(XmlNodeText(XmlFirstChild(root, "name")), "A & B");

    EXPECT_EQ(XmlAttributeText(XmlFindAttribute(root, "MODE")), "Fast");
    EXPECT_EQ(XmlFindAttribute(root, "MODE", true), nullptr);
    // The lookups take null and pass it on, so calls can be nested without a check at each step.
    EXPECT_EQ(XmlFindAttribute(nullptr, "mode"), nullptr);
    EXPECT_EQ(XmlFirstChild(nullptr), nullptr);
    EXPECT_EQ(XmlNextSibling(nullptr), nullptr);
    EXPECT_EQ(XmlNextSibling(&doc->tree), nullptr);
    EXPECT_EQ(XmlNodeText(nullptr), "");
}

TEST_F(XmlDocumentTest, FindChildPrefersDirectChildren)
{
    ASSERT_TRUE(Parse("<a><b><c>deep</c><x><d>1</d></x></b><c>direct</c><y><d>2</d></y></a>"));
    XmlNode* a = Root();
    // The deeper <c> comes first in the text, but direct children are tried before any subtree.
    EXPECT_EQ(XmlNodeText(XmlFindChild(a, "c", true)), "direct");
    EXPECT_EQ(XmlNodeText(XmlFindChild(a, "d", true)), "1"); // earlier child's subtree first
    EXPECT_EQ(XmlNodeText(XmlFindChild(a, "C", false)), "direct");
    EXPECT_EQ(XmlFindChild(a, "C", true), nullptr);
    // A null name matches whatever child comes first.
    EXPECT_STREQ(XmlFindChild(a, nullptr, true)->name(), "b");
    EXPECT_EQ(XmlFindChild(nullptr, "c", true), nullptr);
    EXPECT_EQ(XmlFindChild(a, "missing", false), nullptr);
}

TEST_F(XmlDocumentTest, ChildCountTakesEveryKind)
{
    ASSERT_TRUE(Parse("<a>text<b/><![CDATA[<raw>]]><c></c></a>"));
    // Text, <b>, CDATA and <c> count alike, so this is not a count of elements.
    EXPECT_EQ(XmlChildCount(Root()), 4);
    EXPECT_EQ(XmlChildCount(nullptr), 0);
}

TEST_F(XmlDocumentTest, UnsignedValues)
{
    // 99 is the fallback handed to the call, so it marks a refused text. A leading 0 means octal:
    // "010" is 8 and "08" is refused. One above the largest 64-bit value falls back too instead of
    // wrapping to 0, and signs are refused even in "+1".
    const struct {
        const char* value;
        U64 expected;
    } cases[] = {
        {"0x10", 16},
        {"0X1f", 31},
        {"010", 8},
        {"0", 0},
        {"42", 42},
        {" 42\n", 42},
        {"18446744073709551615", ~U64{0}},
        {"0xFFFFFFFFFFFFFFFF", ~U64{0}},
        {"18446744073709551616", 99},
        {"12ab", 99},
        {"08", 99},
        {"0x", 99},
        {"-1", 99},
        {"+1", 99},
        {"", 99},
    };
    for (const auto& c : cases) {
        const QByteArray text = QByteArray("<v>") + c.value + "</v>";
        ASSERT_TRUE(Parse(text)) << c.value;
        EXPECT_EQ(XmlNodeValueULongLong(Root(), 99), c.expected) << c.value;
    }
    EXPECT_EQ(XmlNodeValueULongLong(nullptr, 5), 5u);
}

TEST_F(XmlDocumentTest, NewElementsPrint)
{
    ASSERT_TRUE(Parse("<TraxoSettings/>"));
    XmlNode* leaf = XmlNewElement(doc.get(), "Speed", "Automatic");
    ASSERT_NE(leaf, nullptr);
    // Only nodes appended to the tree show up in the print.
    Root()->append_node(leaf);
    // A null value gives an element without content, printed as <Empty/>; a null name gives no
    // element.
    Root()->append_node(XmlNewElement(doc.get(), "Empty", nullptr));
    EXPECT_EQ(XmlNewElement(doc.get(), nullptr, "x"), nullptr);
    const QByteArray printed = XmlDocumentPrint(*doc);
    EXPECT_TRUE(printed.contains("<Speed>Automatic</Speed>")) << printed.constData();
    EXPECT_TRUE(printed.contains("<Empty/>")) << printed.constData();

    // Empties the document but doesn't free the object, which the unique_ptr still owns, so
    // reading it afterwards is valid.
    XmlDocumentDestroy(doc.get());
    EXPECT_EQ(Root(), nullptr);
    EXPECT_TRUE(doc->text.isEmpty());
}
