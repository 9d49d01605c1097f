// The call-graph algorithms on a small program whose instructions are
// described by hand through the four hooks.
#include "TestElfBuilder.h"

#include "debuginfo/ElfCallGraph.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocation.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr U64 kText = 0x1000;
constexpr U64 kFuncSize = 0x40;
constexpr int kFuncs = 40;

U64 at(int function, U64 offset = 0)
{
    return kText + U64(function) * kFuncSize + offset;
}

std::map<U64, U64> g_branches;
std::set<U64> g_indirect;
std::map<U32, int> g_stack; // by symbol index; 8 when absent
std::vector<std::string> g_log;

int decode(U64 address, U64* target)
{
    const auto it = g_branches.find(address);
    if (it == g_branches.end())
        return 1;
    *target = it->second;
    return 0;
}

int isCode(U64)
{
    return 1;
}

int isIndirect(U64 address)
{
    return g_indirect.count(address) ? 1 : 0;
}

int stackUsage(U32 symbol)
{
    const auto it = g_stack.find(symbol);
    return it == g_stack.end() ? 8 : it->second;
}

int logText(const char* text)
{
    g_log.emplace_back(text);
    return 0;
}

// Symbol index of function k (the builder puts the null symbol first).
U32 sym(int k)
{
    return U32(k + 1);
}

struct CallGraphProgram {
    ElfFile* file = nullptr;

    CallGraphProgram()
    {
        TestElfBuilder b;
        b.sections.append({".text", 1, 6, kText, QByteArray(int(kFuncs * kFuncSize), '\0')});
        for (int k = 0; k < kFuncs; ++k)
            b.symbols.append({QByteArray("f") + QByteArray::number(k), at(k), kFuncSize, 2, 1,
                              TestElfBuilder::sectionIndex(0)});
        // One function too large to analyse, outside the section.
        b.symbols.append({"huge", 0x40000000, 200000000, 2, 1, TestElfBuilder::sectionIndex(0)});
        file = ELF_Open(TestElfBuilder::write(b.build(), QStringLiteral("callgraph.elf")).toUtf8().constData(), false,
                        ElfReaderSettings{{2, 13, 15}});
    }
    ~CallGraphProgram()
    {
        ELF_CallGraphReset();
        if (file)
            ELF_Close(file);
    }
};

U32 row(int k)
{
    return ELF_CallGraphRowOfSym(sym(k));
}

const ELF_CALL_GRAPH_FUNC& rec(int k)
{
    return *ELF_CallGraphGetRecord(row(k));
}

} // namespace

TEST(ElfCallGraph, EdgesFlagsAndPaths)
{
    g_branches = {
        {at(0, 4), at(0)},          // f0 calls itself
        {at(1, 4), at(2)},          // f1 <-> f2
        {at(2, 4), at(1)},
        {at(3, 4), at(4, 4)},       // into the middle of f4
        {at(3, 8), at(3, 0x20)},    // a jump inside f3
        {at(6, 2), at(7) + 1},      // Thumb bit on the target
        {at(32, 2), at(33)},
        {at(32, 6), at(34)},
        {at(34, 2), at(35)},
    };
    for (int k = 10; k < 30; ++k)
        g_branches[at(k, 2)] = at(k + 1); // a chain of 20 calls
    g_indirect = {at(5, 4)};
    g_stack = {{sym(7), -1}, {sym(33), 8}, {sym(34), 16}, {sym(35), 4}, {sym(1), 12}, {sym(2), 20}};
    g_log.clear();

    CallGraphProgram p;
    ASSERT_NE(p.file, nullptr);
    const ELF_CALL_GRAPH_HOOKS hooks{&decode, &isCode, &isIndirect, &stackUsage, &logText};
    ASSERT_EQ(ELF_CallGraphInit(p.file, &hooks), 0);
    ASSERT_EQ(ELF_CallGraphGetNumRows(), U32(kFuncs + 1));
    EXPECT_EQ(ELF_CallGraphGetNumEdges(), 27u); // 2 + 1 + 3 + 20 + indirect

    // Rows and edges.
    EXPECT_EQ(rec(0).calleeCount, 0); // no self-edge
    EXPECT_TRUE(rec(0).root);
    EXPECT_EQ(rec(3).calleeCount, 0);
    ASSERT_EQ(rec(5).calleeCount, 1);
    EXPECT_EQ(rec(5).callees[0], ELF_CG_UNKNOWN);
    EXPECT_EQ(rec(5).callSites[0], at(5, 4));
    ASSERT_EQ(rec(6).calleeCount, 1);
    EXPECT_EQ(rec(6).callees[0], sym(7));
    EXPECT_EQ(rec(7).ownStack, -1);
    EXPECT_FALSE(rec(33).root);
    EXPECT_TRUE(rec(32).root);
    EXPECT_EQ(rec(32).start, at(32));
    EXPECT_EQ(rec(32).end, at(33));
    const U32 hugeRow = ELF_CallGraphRowOfSym(U32(kFuncs + 1));
    ASSERT_NE(hugeRow, ELF_CG_UNKNOWN);
    EXPECT_EQ(ELF_CallGraphGetRecord(hugeRow)->start, 0u);
    EXPECT_EQ(ELF_CallGraphGetRecord(hugeRow)->end, 0u);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "function size invalid or exceeding limit for call graph analysis");
    EXPECT_EQ(ELF_CallGraphRowOfSym(0), ELF_CG_UNKNOWN);
    EXPECT_EQ(ELF_CallGraphRowOfSym(ELF_CG_UNKNOWN), ELF_CG_UNKNOWN);
    EXPECT_EQ(ELF_CallGraphGetRecord(ELF_CallGraphGetNumRows()), nullptr);

    // A function calling itself is recursion although it has no self-edge.
    ASSERT_EQ(ELF_CallGraphComputeStack(row(0)), 0);
    EXPECT_EQ(rec(0).flags, ELF_CG_RECURSION);
    EXPECT_EQ(rec(0).totalStack, 8);

    // Mutual recursion: f1's total is its own stack plus f2's.
    ASSERT_EQ(ELF_CallGraphComputeStack(row(1)), 0);
    EXPECT_EQ(rec(1).flags & ELF_CG_RECURSION, ELF_CG_RECURSION);
    EXPECT_EQ(rec(1).totalStack, 12 + 20);
    EXPECT_EQ(ELF_CallGraphComputeStack(row(1)), -1); // computed last

    ASSERT_EQ(ELF_CallGraphComputeStack(row(5)), 0);
    EXPECT_EQ(rec(5).flags, ELF_CG_UNKNOWN_CALLEE);

    // Unknown stack below: flag 4, counted as 0.
    ASSERT_EQ(ELF_CallGraphComputeStack(row(6)), 0);
    EXPECT_EQ(rec(6).flags, ELF_CG_STACK_UNKNOWN);
    EXPECT_EQ(rec(6).totalStack, 8);
    EXPECT_EQ(rec(6).depth, 1u);
    EXPECT_EQ(rec(6).pathSize, 2 * kFuncSize);

    // Twenty nested calls stop at level 17.
    ASSERT_EQ(ELF_CallGraphComputeStack(row(10)), 0);
    EXPECT_EQ(rec(10).flags, ELF_CG_DEPTH_LIMIT);
    EXPECT_EQ(rec(10).depth, 17u);
    EXPECT_EQ(rec(10).totalStack, 17 * 8);

    // Heaviest path and call paths.
    ASSERT_EQ(ELF_CallGraphComputeStack(row(32)), 0);
    EXPECT_EQ(rec(32).totalStack, 8 + 16 + 4);
    EXPECT_EQ(rec(32).depth, 2u);
    U32 path[ELF_CG_MAX_PATH];
    ASSERT_EQ(ELF_CallGraphGetRow(row(32), path), 3);
    EXPECT_EQ(std::vector<U32>(path, path + 3), (std::vector<U32>{row(32), row(34), row(35)}));
    EXPECT_EQ(ELF_CallGraphGetRow(row(35), path), 1);
    EXPECT_EQ(ELF_CallGraphGetRow(ELF_CG_UNKNOWN, path), 0);
    U64 count = 0;
    ASSERT_EQ(ELF_CallGraphFindPath(row(32), row(35), 0, &count, ELF_CG_MAX_PATH, path), 3);
    EXPECT_EQ(std::vector<U32>(path, path + 3), (std::vector<U32>{row(32), row(34), row(35)}));
    count = 0;
    EXPECT_EQ(ELF_CallGraphFindPath(row(35), row(32), 0, &count, ELF_CG_MAX_PATH, path), 0);
    count = 0;
    EXPECT_EQ(ELF_CallGraphFindPath(row(10), row(30), 0, &count, 8, path), 0); // beyond the length limit
    count = 0;
    EXPECT_EQ(ELF_CallGraphFindPath(row(10), row(16), 0, &count, 8, path), 7);

    // A new build forgets the row computed last.
    ASSERT_EQ(ELF_CallGraphInit(p.file, &hooks), 0);
    EXPECT_EQ(ELF_CallGraphComputeStack(row(32)), 0);

    // Code that runs elsewhere: the hooks see target addresses, the symbol
    // lookups file addresses.
    constexpr U64 shift = 0x10000;
    std::map<U64, U64> moved;
    for (const auto& [site, target] : g_branches)
        moved[site + shift] = target + shift;
    g_branches = moved;
    g_indirect = {at(5, 4) + shift};
    ELF_AddSymbolRelocation("*", I64(shift));
    ASSERT_EQ(ELF_CallGraphInit(p.file, &hooks), 0);
    ELF_ClearSymbolRelocations();
    EXPECT_EQ(ELF_CallGraphGetNumEdges(), 27u);
    EXPECT_EQ(rec(32).start, at(32) + shift);
    ASSERT_EQ(rec(32).calleeCount, 2);
    EXPECT_EQ(rec(32).callees[1], sym(34));
    EXPECT_EQ(rec(32).callSites[1], at(32, 6) + shift);

    EXPECT_EQ(ELF_CallGraphInit(nullptr, &hooks), -1);
    EXPECT_EQ(ELF_CallGraphGetNumRows(), 0u);
    EXPECT_EQ(ELF_CallGraphComputeStack(0), 0);
}

// The graph lives in its file: rebuilding for another file or closing the
// file leaves the queries an empty graph, never rows of a freed file.
TEST(ElfCallGraph, GraphGoesWithItsFile)
{
    g_branches = {{at(1, 4), at(2)}};
    g_indirect = {};
    g_stack = {};
    auto program = std::make_unique<CallGraphProgram>();
    ASSERT_NE(program->file, nullptr);
    const ELF_CALL_GRAPH_HOOKS hooks{&decode, &isCode, &isIndirect, &stackUsage};
    ASSERT_EQ(ELF_CallGraphInit(program->file, &hooks), 0);
    ASSERT_EQ(ELF_CallGraphGetNumRows(), U32(kFuncs + 1));
    ASSERT_NE(row(2), ELF_CG_UNKNOWN);

    ELF_Close(program->file);
    program->file = nullptr;
    EXPECT_EQ(ELF_CallGraphGetNumRows(), 0u);
    EXPECT_EQ(ELF_CallGraphGetNumEdges(), 0u);
    EXPECT_EQ(ELF_CallGraphGetRecord(0), nullptr);
    EXPECT_EQ(ELF_CallGraphRowOfSym(sym(2)), ELF_CG_UNKNOWN);
    EXPECT_EQ(ELF_CallGraphComputeStack(0), 0);
    U32 path[ELF_CG_MAX_PATH] = {};
    U64 count = 0;
    EXPECT_EQ(ELF_CallGraphGetRow(0, path), 0);
    EXPECT_EQ(ELF_CallGraphFindPath(0, 1, 0, &count, ELF_CG_MAX_PATH, path), 0);

    // A null file gives -1 and an empty graph too.
    CallGraphProgram second;
    ASSERT_EQ(ELF_CallGraphInit(second.file, &hooks), 0);
    ASSERT_GT(ELF_CallGraphGetNumRows(), 0u);
    EXPECT_EQ(ELF_CallGraphInit(nullptr, &hooks), -1);
    EXPECT_EQ(ELF_CallGraphGetNumRows(), 0u);
}
