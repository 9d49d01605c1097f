// Loading script texts: lexical rules, constants, variables, functions and
// the load errors with their line and column.
#include "ScriptTestFixture.h"

#include <climits>

namespace {

class ScriptLanguage : public ScriptTestFixture {};

TEST_F(ScriptLanguage, LoadErrorsCarryMessageLineAndColumn)
{
    struct Case {
        const char* text;
        const char* message;
        int line;
        int column;
    };
    const Case cases[] = {
        // On the first line the column is always 0.
        {"int ;", "expected an identifier", 1, 0},
        {"\nint ;", "expected an identifier", 2, 5},
        {"\n/* open\n comment", "C-comment has not been closed properly", 3, 9},
        {"\n__constant 5", "Syntax error. Expected base type", 2, 12},
        {"\n__constant int = 3;", "Syntax error. Expected identifier", 2, 16},
        {"\n__constant int U8 = 3;", "Duplicate declaration of identifier", 2, 18},
        {"\n__constant int K 3;", "Expected a '='", 2, 18},
        {"\n__constant int K = ;", "Syntax error when parsing value of variable/constant definition", 2, 20},
        {"\n__constant int K = 1 / 0;", "Syntax error when parsing value of variable/constant definition", 2, 25},
        {"\n__constant int K = 1", "Expected a ';'", 2, 21},
        {"\nfoo x;", "currently only basic data types for variables are allowed", 2, 1},
        {"\n__constant int N = 3;\nint a[N];", "expected an integer value", 3, 7},
        {"\nint a[3;", "Expected a ']'", 2, 8},
        {"\nint a = 3;", "Expected a ';'", 2, 7},
        {"\nfoo f(void) {}", "Syntax error. Expected base type", 2, 1},
        {"\nint (void) {}", "expected an identifier", 2, 5},
        {"\nint f(void);", "expected '{'", 2, 12},
        {"\nint f(void) {\n  {", "unexpected end of file looking for '}'", 3, 4},
        {"\nint f(foo x) {}", "Syntax error. Expected base type", 2, 7},
        {"\nint f(int) {}", "expected an identifier", 2, 10},
        {"\nint f(void x) {}", "Expected a ')'", 2, 12},
        {"\nint f(void) {\n  return \"}\";\n}\nint", "expected an identifier", 5, 4},
        // A "(" in a comment before the ";" makes the declaration a function.
        {"\nint /* ( */ x;", "Expected a '('", 2, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Load(c.text), -1);
        EXPECT_EQ(LastError().message, c.message);
        EXPECT_EQ(LastError().line, c.line);
        EXPECT_EQ(LastError().column, c.column);
    }
}

TEST_F(ScriptLanguage, TextsThatLoad)
{
    // These fix what the loader tolerates, so making it stricter breaks rows here: parameters
    // without a comma between them, qualifiers such as volatile and static, and type names reused
    // for a function or variable. An empty text loads at this level, while LoadScriptText refuses
    // one as "empty file".
    const char* texts[] = {
        "// comments only\r\n/* and a block\r\n */\r\n",
        "",
        "int x; // ( after the semicolon does no harm",
        // A second declaration of a name loads and is never found.
        "int a; int a;",
        // A host name used for a function or variable is accepted (and hidden).
        "int U8(void) { return 1; }\nint U16;",
        "__constant volatile U8 K = 0x1FF;",
        "static U32 t[4];\nvoid f(const char* s, U8 b, unsigned int n) { }",
        "void g(int a int b) { }",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Load(text), 0) << LastError().message;
    }
}

TEST_F(ScriptLanguage, ConstantsAndLiterals)
{
    struct Case {
        const char* definition;
        I64 value;
    };
    // Constants are held as 64-bit values: 18446744073709551617 is 2^64 + 1 and wraps to 1, and
    // sixteen F digits read as -1. The last row shows that a constant can use an earlier one, 7 -
    // 1 = 6.
    const Case cases[] = {
        {"__constant U8 K = 0x1FF;", 0x1FF}, // the declared type does not narrow
        {"__constant int K = -0x10;", -16},
        {"__constant int K = 0xfF;", 255},
        {"__constant U64 K = 18446744073709551617;", 1}, // wraps modulo 2^64
        {"__constant U64 K = 0xFFFFFFFFFFFFFFFF;", -1},
        {"__constant int K = 0x;", 0}, // "0" then an identifier: fails below
        {"__constant int K = 2 * 3 + 4;", 10},
        {"__constant int B = 7; __constant int K = B - 1;", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        const int r = Load(c.definition);
        // The row that must fail is recognised by its text, and its value is not compared. A new
        // row containing "0x;" would be expected to fail as well.
        if (std::string(c.definition).find("0x;") != std::string::npos) {
            EXPECT_EQ(r, -1);
            continue;
        }
        ASSERT_EQ(r, 0) << LastError().message;
        // The last argument is the length of the name, here and in the lookups below, and must
        // match the string: 1 for "K", 9 for "File.Open".
        ScriptSymbol* k = ScriptLookupSymbol(m_context, "K", 1);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->kind, SYM_CONSTANT);
        EXPECT_EQ(k->value, c.value);
    }
}

TEST_F(ScriptLanguage, InitialSymbolsAndLookupOrder)
{
    ASSERT_EQ(Load("int a; U8 a; int f(void) { return 0; }"), 0);
    // The order is part of the check: the built-in names come first, then the script's own in the
    // order they are declared. Both declarations of a stay in the list, although lookup finds only
    // the first.
    const char* expected[] = {"volatile", "static", "const", "signed", "unsigned", "__api__", "char", "int",
                              "__int64", "__int32", "__int16", "__int8", "I64", "I32", "I16", "I8", "U64",
                              "U32", "U16", "U8", "void", "__const_char", "a", "a", "f"};
    int i = 0;
    for (ScriptSymbol* s = m_context->globalHead; s; s = s->next, ++i) {
        // Stops before expected is read past its end if the list has grown; the comparison of i
        // after the loop catches a list that is too short.
        ASSERT_LT(i, int(std::size(expected)));
        EXPECT_STREQ(s->name, expected[i]);
    }
    EXPECT_EQ(i, int(std::size(expected)));
    ScriptSymbol* a = ScriptLookupSymbol(m_context, "a", 1);
    ASSERT_NE(a, nullptr);
    // 4 is the size of int; the later U8 declaration would give 1.
    EXPECT_EQ(a->type->size, 4u) << "the first declaration wins";
    EXPECT_EQ(ScriptLookupSymbol(m_context, "A", 1), nullptr) << "names are case-sensitive";
    ScriptSymbol* cc = ScriptLookupSymbol(m_context, "__const_char", 12);
    // The built-in __const_char is a char type that carries const as an attachment, so the
    // qualifier is found on the symbol and not in its name.
    EXPECT_TRUE(ScriptHasAttachment(cc, ScriptLookupSymbol(m_context, "const", 5)));
}

TEST_F(ScriptLanguage, NativeRegistration)
{
    int registered = 0;
    // The callback runs inside Load, once the context exists and before the text's declarations
    // are entered. Each successful registration returns 0 and adds 1 to the count, so 2 means that
    // both prototypes were accepted.
    const int r = Load("", [&](ScriptContext* c) {
        registered += ScriptRegisterNative(c, "__api__ int File.Open (const char* sFileName);",
                                           [](const ScriptNativeCall&) -> I64 { return 0; }, false) == 0;
        registered += ScriptRegisterNative(c, "__api__ int Edit.SysVar (int VarID, __int64 Value);",
                                           [](const ScriptNativeCall&) -> I64 { return 0; }, true) == 0;
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(registered, 2);
    ScriptSymbol* open = ScriptLookupSymbol(m_context, "File.Open", 9);
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(ScriptIsScriptFunction(m_context, open));
    EXPECT_EQ(open->paramCount, 1u);
    EXPECT_EQ(open->params->type->kind, SYM_POINTER);
    // The flag passed as true at registration ends up in the symbol's untyped field.
    EXPECT_EQ(ScriptLookupSymbol(m_context, "Edit.SysVar", 11)->untyped, 1);
    EXPECT_EQ(m_context->pos, m_context->textStart) << "the text position is restored";

    // A prototype without its ";" fails; a constant named like a native is a
    // duplicate.
    Load("", [&](ScriptContext* c) {
        // The error is read inside the callback, straight after the failing registration and
        // before Load goes on with the text.
        EXPECT_EQ(ScriptRegisterNative(c, "__api__ int X.Y (void)", nullptr, false), -1);
        EXPECT_EQ(LastError().message, "Expected a ';'");
    });
    // The native is entered first, so the definition in the text is the one reported. Its function
    // can be null because nothing calls it.
    EXPECT_EQ(Load("__constant int File.Open = 1;",
                   [](ScriptContext* c) {
                       ScriptRegisterNative(c, "__api__ int File.Open (const char* s);", nullptr, false);
                   }),
              -1);
    EXPECT_EQ(LastError().message, "Duplicate declaration of identifier");
}

TEST_F(ScriptLanguage, ArenaExhaustionIsAnError)
{
    EXPECT_EQ(Load("U8 big[2000000];"), -1);
    EXPECT_EQ(LastError().message, "out of memory");
    // A count of -1 must end as an allocation failure too, and not wrap round to a size that seems
    // to fit.
    EXPECT_EQ(Load("U64 big[-1];"), -1);
    EXPECT_EQ(LastError().message, "out of memory");
    // Variables draw on the same memory: the two arrays ask for 1200000 bytes together.
    EXPECT_EQ(Load("U8 a[600000]; U8 b[600000];"), -1);
    EXPECT_EQ(LastError().message, "out of memory");
    EXPECT_EQ(LastError().line, 1);
    // A text the script's memory cannot hold is too long, whatever the host
    // has (a path of a million characters).
    const std::string path(1000000, 'a');
    // The long literal does not hinder loading; it is refused when the call in f is carried out.
    ASSERT_EQ(Load("int f (void) {\n  return File.Open (\"" + path + "\");\n}\n",
                   [](ScriptContext* c) {
                       ScriptRegisterNative(c, "__api__ int File.Open (const char* sFileName);",
                                            [](const ScriptNativeCall&) -> I64 { return 0; }, false);
                   }),
              0);
    I64 result = 0;
    Call("f", &result);
    // The native would return 0, so -1 shows that the call was refused before reaching it. The
    // message names the command and the length, and the line is that of the call in the script.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(LastCallError().message, "File.Open: string too long (1000000 characters)");
    EXPECT_EQ(LastCallError().line, 2);
}

} // namespace
