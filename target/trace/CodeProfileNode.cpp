// The code profile tree: node operations and building from the debug
// information.
#include "target/trace/CodeProfileNode.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/CodeCounts.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AddressRanges.h"
#include "foundation/AllOnes.h"
#include "foundation/FileServices.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextHelpers.h"
#include "target/CoreModule.h"
#include "target/trace/CodeProfileStatistics.h"
#include "target/trace/InstructionSteps.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// Turns the debug information into a value tree of files, functions, lines and instructions, and
// gives its nodes their copying, hashing and sorting. BuildCodeProfileTree drives a TreeBuilder
// from the top: file nodes ask for function nodes, these for line nodes, and these for instruction
// nodes. A default-constructed node means "nothing here"; whoever asked for it tests IsDisplayable
// and drops it. Row and Parent are settled at the end by UpdateChildLinks, because nodes move
// between containers while the tree grows. RebuildCodeProfileNode later replaces a single function
// with its fully built form.
struct LocKey {
    U32 line;
    U32 column;
    I32 file;
    // The line decides first, then the column, then the file, so a map keyed this way hands its
    // nodes back in line order.
    bool operator<(const LocKey& o) const { return std::tie(line, column, file) < std::tie(o.line, o.column, o.file); }
};

LocKey KeyOf(const CSrcLoc& loc)
{
    return {loc.line, loc.column, I32(loc.fileId)};
}

struct TreeBuilder {
    U32 options = 0;
    bool lazy = false;
    // Read by LazyChildren alone, so it changes nothing unless lazy is set too.
    bool placeholders = false;

    CCodeProfileNode FileNode(SourceFileId file) const;
    CCodeProfileNode NoSourceNode() const;
    std::vector<CCodeProfileNode> FunctionNodes(U32 file, const SymbolHandleList& handles) const;
    CCodeProfileNode FunctionNode(ELF_SYM_HANDLE handle) const;
    CCodeProfileNode FunctionNode(ELF_SYM_HANDLE handle, const CAddrRange& range) const;
    void AppendCodeLabels(std::vector<CCodeProfileNode>& list, bool withoutLines) const;
    CCodeProfileNode NoFunctionNode(U32 file) const;
    std::vector<CCodeProfileNode> LineNodes(const QAddrRanges& ranges, const QAddrRanges& dataRanges) const;
    CCodeProfileNode LineNode(const CAddrRange& block) const;
    CCodeProfileNode FuncNoSourceNode(const QAddrRanges& rest) const;
    std::vector<CCodeProfileNode> InstructionNodes(const QAddrRanges& ranges, const CSrcLoc& loc) const;
    void LazyChildren(CCodeProfileNode& node) const;
};

void AppendIfDisplayable(std::vector<CCodeProfileNode>& list, CCodeProfileNode&& node)
{
    if (node.IsDisplayable())
        list.push_back(std::move(node));
}

CCodeProfileNode TreeBuilder::FileNode(SourceFileId file) const
{
    CCodeProfileNode node;
    const CAddrRange span = GetSourceFileAddrRange(file);
    // Tested before the functions are built: a file whose span is empty or larger than
    // CP_MAX_RANGE_SIZE comes back as a CP_NODE_NONE node and is dropped with everything it would
    // hold.
    if (!IsUsableProfileRange(span))
        return node;
    const QString path = GetSourceFilePath(file);
    // The option changes the shown name and with it the sort order, but not the node's hash, which
    // comes from Address and Size.
    node.Name = (options & CP_OPTION_FULL_FILE_PATHS) ? path : FileNameOfPath(path);
    node.Address = span.start;
    node.Size = span.size;
    node.Ranges = GetSourceFileRangeList(file);
    node.SrcLoc = {file, 0, 0, 0};
    node.Kind = CP_NODE_FILE;
    node.FileIndex = file;
    node.Children = FunctionNodes(file, GetSourceFileFunctions(file));
    return node;
}

// A node of this kind needs no children to be displayable, so the entry appears even when nothing
// lands in it. Having no handle, size or ranges, it is hashed by its name and its parent's hash.
CCodeProfileNode TreeBuilder::NoSourceNode() const
{
    CCodeProfileNode node;
    node.Kind = CP_NODE_NO_SOURCE;
    node.Name = QStringLiteral("[NoSource]");
    node.FileIndex = CP_NO_FILE;
    node.Children = FunctionNodes(CP_NO_FILE, GetNoSourceFunctionList());
    AppendCodeLabels(node.Children, true);
    return node;
}

// Code no function holds, under the label that heads it, so that what runs
// there is counted where the trace shows it. Grouped by files, code with
// line rows is its file's "[NoFunction]".
void TreeBuilder::AppendCodeLabels(std::vector<CCodeProfileNode>& list, bool withoutLines) const
{
    for (const CodeLabel& label : GetCodeLabelsOutsideFunctions()) {
        const CAddrRange& r = label.range;
        // The first test asks about the start address itself, the second about a row that begins
        // further in. For a label over 0x100 to 0x120, a next line start at 0x110 leaves the label
        // out, while one at 0x120 is already past its end and does not.
        if (withoutLines && (IsSourceLineAddr(r.start) || FindLineStartAfter(r.start) < r.End()))
            continue;
        AppendIfDisplayable(list, FunctionNode(label.symbol, label.range));
    }
}

std::vector<CCodeProfileNode> TreeBuilder::FunctionNodes(U32 file, const SymbolHandleList& handles) const
{
    std::vector<CCodeProfileNode> list;
    for (const ELF_SYM_HANDLE handle : handles)
        AppendIfDisplayable(list, FunctionNode(handle));
    // Given CP_NO_FILE, NoFunctionNode finds no ranges and returns an empty node, so this entry
    // can exist only below a real file.
    AppendIfDisplayable(list, NoFunctionNode(file));
    return list;
}

void TreeBuilder::LazyChildren(CCodeProfileNode& node) const
{
    node.Children.clear();
    // The placeholder is a CP_NODE_NONE node, so HasDisplayableChildren stays false and the
    // statistics count the function from its address range instead of summing its children.
    if (placeholders)
        node.Children.emplace_back();
}

CCodeProfileNode TreeBuilder::FunctionNode(ELF_SYM_HANDLE handle) const
{
    return FunctionNode(handle, handle ? GetSymAddrRange(handle) : CAddrRange{});
}

CCodeProfileNode TreeBuilder::FunctionNode(ELF_SYM_HANDLE handle, const CAddrRange& range) const
{
    CCodeProfileNode node;
    if (handle == 0)
        return node;
    node.Address = range.start;
    node.Size = range.size;
    node.DataRanges = GetRangeDataRanges(range);
    node.SrcLoc = GetFunctionSourceLoc(handle);
    node.SymHandle = handle;
    if (IsElfSymHandle(handle)) {
        node.Kind = CP_NODE_FUNCTION;
    } else {
        const U32 tag = GetSymbolTag(handle);
        // Address 0 is a real address as long as the range has a size: {0, 0x40} makes a function,
        // while {0, 0} or a start of all ones marks a subprogram without code of its own.
        const bool hasAddress = range.start != U64_ALL_ONES && !(range.start == 0 && range.size == 0);
        if (tag == DW_TAG_subprogram)
            node.Kind = hasAddress ? CP_NODE_FUNCTION : CP_NODE_INLINED_FUNCTION;
        else if (tag == DW_TAG_compile_unit)
            node.Kind = CP_NODE_FILE;
    }
    node.Name = GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN);
    // Any tag other than a subprogram or a compile unit has left the kind unset, which drops the
    // symbol here.
    if (node.Kind == CP_NODE_NONE)
        return CCodeProfileNode();
    // Must come before the range check: such a node has no usable range and would be thrown away
    // there. It gets no children either, as there is no address to build them from.
    if (node.Kind == CP_NODE_INLINED_FUNCTION) {
        node.Name += QStringLiteral(" (always inlined)");
        return node;
    }
    if (!IsUsableProfileRange(range))
        return CCodeProfileNode();
    if (lazy)
        LazyChildren(node);
    else
        node.Children = LineNodes({range}, node.DataRanges);
    return node;
}

CCodeProfileNode TreeBuilder::NoFunctionNode(U32 file) const
{
    CCodeProfileNode node;
    node.Kind = CP_NODE_NO_FUNCTION;
    node.Name = QStringLiteral("[NoFunction]");
    node.SrcLoc = {file, 0, 0, 0};
    // The file itself is kept in SrcLoc, where RebuildCodeProfileNode looks when the node has no
    // parent. Address and Size stay 0, which makes the statistics and the hash work from Ranges.
    node.FileIndex = CP_NO_FILE;
    if (file != CP_NO_FILE)
        node.Ranges = GetSourceFileNoFunctionRanges(file);
    if (node.Ranges.isEmpty())
        return CCodeProfileNode();
    if (lazy)
        LazyChildren(node);
    else
        node.Children = LineNodes(node.Ranges, {});
    return node;
}

std::vector<CCodeProfileNode> TreeBuilder::LineNodes(const QAddrRanges& ranges, const QAddrRanges& dataRanges) const
{
    const QAddrRanges blocks = GetRangeListLinePieces(ranges);
    std::map<LocKey, CCodeProfileNode> byLocation;
    for (const CAddrRange& block : blocks) {
        CCodeProfileNode line = LineNode(block);
        if (line.IsDisplayable())
            byLocation[KeyOf(line.SrcLoc)] = std::move(line);
    }
    QAddrRanges rest;
    // Without any line piece everything goes to "[NoSource]". Otherwise data is taken out first,
    // so that literal pools do not show up as code without source: of 0x100 to 0x140 with data
    // from 0x130 and one line piece 0x100 to 0x120, the rest is 0x120 to 0x130.
    if (blocks.isEmpty()) {
        rest = ranges;
    } else {
        QAddrRanges code;
        SubtractAddressRanges(code, ranges, dataRanges);
        SubtractAddressRanges(rest, code, blocks);
    }
    if (!rest.isEmpty()) {
        CCodeProfileNode noSource = FuncNoSourceNode(rest);
        if (noSource.IsDisplayable())
            byLocation[LocKey{0, 0, 0}] = std::move(noSource);
    }
    std::vector<CCodeProfileNode> list;
    list.reserve(byLocation.size());
    for (auto& [key, node] : byLocation)
        list.push_back(std::move(node));
    return list;
}

CCodeProfileNode TreeBuilder::LineNode(const CAddrRange& block) const
{
    CCodeProfileNode node;
    if (!IsUsableProfileRange(block))
        return node;
    node.Kind = CP_NODE_LINE;
    // The location is read at the block's first address; the pieces of that same location inside
    // the block then supply the instructions.
    node.SrcLoc = GetLineInfoAtAddr(block.start);
    node.Ranges = GetLineCodePiecesInRange(node.SrcLoc, block);
    node.Name = node.SrcLoc.line ? FormatUInt32Grouped(node.SrcLoc.line, true) : QStringLiteral("[NoLine]");
    node.Children = InstructionNodes(node.Ranges, node.SrcLoc);
    return node;
}

CCodeProfileNode TreeBuilder::FuncNoSourceNode(const QAddrRanges& rest) const
{
    CCodeProfileNode node;
    node.Kind = CP_NODE_FUNC_NO_SOURCE;
    node.Name = QStringLiteral("[NoSource]");
    node.Ranges = rest;
    node.SrcLoc = {0xFFFFFFFFu, 0, 0, 0};
    node.Children = InstructionNodes(rest, node.SrcLoc);
    return node;
}

std::vector<CCodeProfileNode> TreeBuilder::InstructionNodes(const QAddrRanges& ranges, const CSrcLoc& loc) const
{
    std::vector<CCodeProfileNode> list;
    // Without an initialized core no instruction nodes exist. Lines and function-level
    // "[NoSource]" then have no children, fail IsDisplayable and vanish too, which leaves the
    // functions as leaves.
    if (!Core::IsInitialized())
        return list;
    const U32 step = CodeInstAlignment();
    for (const CAddrRange& r : ranges) {
        if (!IsUsableProfileRange(r))
            continue;
        const U64 end = r.End();
        // A fresh map for each range: a usable range spans at most CP_MAX_RANGE_SIZE bytes, so the
        // low 32 bits are enough to tell its addresses apart.
        std::map<U32, CCodeProfileNode> byAddress;
        // Rounded down to the instruction alignment, so the walk visits only addresses where an
        // instruction can begin: with a step of 2, a start of 0x103 becomes 0x102.
        const U64 a = r.start - r.start % step;
        U64 p = a;
        // Here p is where the current instruction began, and it is closed when the next one begins
        // or the range ends; hence "<=" in the loop. For 0x100 to 0x106 with instructions at 0x100
        // and 0x104 and a step of 2, this gives 0x100 with size 4 and 0x104 with size 2. Bytes
        // ahead of the first known instruction become a node of their own, as p starts at a.
        for (U64 d = a; d <= end; d += step) {
            if ((d == end || Core::IsInstructionAt(d)) && p < d) {
                CCodeProfileNode inst;
                inst.Kind = CP_NODE_INSTRUCTION;
                inst.Address = p;
                inst.Size = d - p;
                inst.SrcLoc = loc;
                inst.Name = QLatin1Char(' ') + CodeProfileAddressText(p, false, true);
                byAddress[U32(p)] = std::move(inst);
            }
            if (d == end || Core::IsInstructionAt(d))
                p = d;
            // At the very top of the address space d + step would wrap round to a small value, and
            // the loop would start over from there.
            if (d > U64_ALL_ONES - step)
                break;
        }
        for (auto& [key, node] : byAddress)
            list.push_back(std::move(node));
    }
    return list;
}

// Children of lines and function-level "[NoSource]" keep address order.
bool SortsItsChildren(int kind)
{
    switch (kind) {
    case CP_NODE_FUNCTION:
    case CP_NODE_FILE:
    case CP_NODE_UNACCOUNTED:
    case CP_NODE_NO_SOURCE:
    case CP_NODE_NO_FUNCTION:
    case CP_NODE_ROOT:
        return true;
    default:
        return false;
    }
}

// Rotating by one keeps the order of the others: A, X, B, C becomes A, B, C, X. Without a node of
// that kind the list is left alone.
void MoveFirstOfKindToEnd(std::vector<CCodeProfileNode>& children, int kind)
{
    const auto it = std::find_if(children.begin(), children.end(),
                                 [kind](const CCodeProfileNode& n) { return n.Kind == kind; });
    if (it != children.end())
        std::rotate(it, it + 1, children.end());
}

} // namespace

CCodeProfileNode::CCodeProfileNode(const CCodeProfileNode& other)
{
    *this = other;
}

// Parent is a plain pointer that is not owned, so the target first points at the source's parent
// until its new holder links it. CountsKept is not carried over, since each recount sets it before
// reading it.
void CCodeProfileNode::CopyPlainFields(const CCodeProfileNode& other)
{
    for (int i = 0; i < 2; ++i)
        Counters[i] = other.Counters[i];
    Address = other.Address;
    Size = other.Size;
    SrcLoc = other.SrcLoc;
    Kind = other.Kind;
    SymHandle = other.SymHandle;
    FileIndex = other.FileIndex;
    Row = other.Row;
    TextResolved = other.TextResolved;
    Parent = other.Parent;
}

CCodeProfileNode& CCodeProfileNode::operator=(const CCodeProfileNode& other)
{
    if (this == &other)
        return *this;
    CopyPlainFields(other);
    DataRanges = other.DataRanges;
    Ranges = other.Ranges;
    Name = other.Name;
    Children = other.Children;
    // The cached hash is dropped because a node known only by its name hashes with its parent, and
    // the copy may get another one.
    Hash = 0;
    UpdateChildLinks();
    return *this;
}

// Being noexcept matters: a growing std::vector would otherwise copy whole subtrees instead of
// moving them.
CCodeProfileNode::CCodeProfileNode(CCodeProfileNode&& other) noexcept
{
    *this = std::move(other);
}

CCodeProfileNode& CCodeProfileNode::operator=(CCodeProfileNode&& other) noexcept
{
    if (this == &other)
        return *this;
    CopyPlainFields(other);
    DataRanges = std::move(other.DataRanges);
    Ranges = std::move(other.Ranges);
    Name = std::move(other.Name);
    Children = std::move(other.Children);
    Hash = other.Hash;
    // One level is enough. The vector's storage changes hands without its elements moving, so the
    // grandchildren's Parent pointers still hold.
    for (CCodeProfileNode& child : Children)
        child.Parent = this;
    return *this;
}

const CCodeProfileNode& CCodeProfileNode::Empty()
{
    static const CCodeProfileNode empty;
    return empty;
}

// The order of the ranges counts. A single range 0x10 to 0x20 gives 23 * 31 + 16 = 729, then 729 *
// 31 + 32 = 22631.
U32 HashAddressRangeList(const QAddrRanges& ranges)
{
    U32 h = 23;
    for (const CAddrRange& r : ranges) {
        h = h * 31u + U32(r.start);
        h = h * 31u + U32(r.End());
    }
    return h;
}

U32 CCodeProfileNode::GetHash() const
{
    // Zero stands for "not computed yet"; a hash that really is 0 is simply worked out again on
    // each call.
    if (Hash != 0)
        return Hash;
    // The most lasting identity comes first: the symbol, then the address range, the range list,
    // and the name last. The 713 is 23 * 31, so a node with Address and Size hashes like a range
    // list holding just that range.
    U32 h;
    if (SymHandle != 0)
        h = U32((SymHandle >> 31) ^ SymHandle);
    else if (Size != 0)
        h = (U32(Address) + 713u) * 31u + U32(CAddrRange{Address, Size}.End());
    else if (!Ranges.isEmpty())
        h = HashAddressRangeList(Ranges);
    else if (Parent)
        h = StringHash(Name) + (Parent->GetHash() + 713u) * 31u;
    else
        h = StringHash(Name);
    // The cached value is not renewed when Parent changes, so a node without handle, size or
    // ranges has to be linked before its hash is first asked for.
    Hash = h;
    return h;
}

QString CodeProfileLocationText(const CSrcLoc& loc)
{
    if (!loc.IsValid())
        return {};
    QString text = FileNameOfPath(GetSourceFilePath(loc.fileId)) + QLatin1Char(':') + QString::number(loc.line);
    if (loc.column)
        text += QLatin1Char(':') + QString::number(loc.column);
    return text;
}

QString CodeProfileAddressText(U64 address, bool prefix, bool grouping)
{
    return FormatHexValue(address, Core::GetAddressHexDigits(), prefix, grouping, false);
}

QString CCodeProfileNode::GetName() const
{
    switch (Kind) {
    case CP_NODE_LINE:
    case CP_NODE_FUNC_NO_SOURCE:
        return CodeProfileLocationText(SrcLoc);
    case CP_NODE_INSTRUCTION:
        return CodeProfileAddressText(Address, true, false);
    default:
        return Name;
    }
}

bool CCodeProfileNode::IsDisplayable() const
{
    if (Name.isEmpty() || Kind == CP_NODE_NONE)
        return false;
    // These kinds exist only for what they hold. A function or a file stands on its own, which
    // keeps a function in the tree while its lines are unbuilt.
    if (Kind == CP_NODE_LINE || Kind == CP_NODE_NO_FUNCTION || Kind == CP_NODE_FUNC_NO_SOURCE)
        return HasDisplayableChildren();
    return true;
}

bool CCodeProfileNode::HasDisplayableChildren() const
{
    // The first child speaks for all: the builder keeps only displayable children, and a
    // placeholder is an only child.
    return !Children.empty() && Children.front().IsDisplayable();
}

// Has to run again after anything that reorders, inserts or removes children, as rows are
// positions and a growing vector moves its nodes. The node's own Row and Parent are left to its
// holder.
void CCodeProfileNode::UpdateChildLinks()
{
    for (size_t i = 0; i < Children.size(); ++i) {
        Children[i].Row = int(i);
        Children[i].Parent = this;
        Children[i].UpdateChildLinks();
    }
}

// Leaves Row as it was, so UpdateChildLinks must follow. Names are compared as text in the form
// GetName gives, not as numbers or addresses.
void CCodeProfileNode::SortChildren()
{
    if (SortsItsChildren(Kind)) {
        // Equal lower-case names end up in the reverse of their order.
        std::reverse(Children.begin(), Children.end());
        std::stable_sort(Children.begin(), Children.end(), [](const CCodeProfileNode& a, const CCodeProfileNode& b) {
            return a.GetName().toLower() < b.GetName().toLower();
        });
        // The order of these two calls puts "[Unaccounted]" last and "[NoSource]" just ahead of
        // it.
        MoveFirstOfKindToEnd(Children, CP_NODE_NO_SOURCE);
        MoveFirstOfKindToEnd(Children, CP_NODE_UNACCOUNTED);
    }
    for (CCodeProfileNode& child : Children)
        child.SortChildren();
}

void CCodeProfileNode::ClearTextResolved()
{
    TextResolved = false;
    if (HasDisplayableChildren()) {
        for (CCodeProfileNode& child : Children)
            child.ClearTextResolved();
    }
}

U64 CCodeProfileNode::StartAddress() const
{
    // The same test as for a function's address: 0 counts only together with a size. A
    // "[NoFunction]" node therefore answers with the start of its first range, and a node with
    // neither answers 0.
    if (Address != U64_ALL_ONES && !(Address == 0 && Size == 0))
        return Address;
    return Ranges.isEmpty() ? 0 : Ranges.front().start;
}

bool IsUsableProfileRange(const CAddrRange& range)
{
    return range.size != 0 && range.start != U64_ALL_ONES && range.size <= CP_MAX_RANGE_SIZE;
}

CCodeProfileNode BuildCodeProfileTree(U32 options, bool lazy, bool sort, bool placeholders)
{
    const TreeBuilder builder{options, lazy, placeholders};
    CCodeProfileNode root;
    root.Kind = CP_NODE_ROOT;
    if (options & CP_OPTION_GROUP_BY_FILES) {
        QList<SourceFileId> files = GetSourceFileList();
        std::sort(files.begin(), files.end());
        // std::unique removes neighbouring repeats only, which is why the list is sorted first.
        files.erase(std::unique(files.begin(), files.end()), files.end());
        for (const SourceFileId file : files)
            AppendIfDisplayable(root.Children, builder.FileNode(file));
        if (!root.Children.empty())
            AppendIfDisplayable(root.Children, builder.NoSourceNode());
    } else {
        root.Children = builder.FunctionNodes(CP_NO_FILE, GetFunctionList());
        // Labels with line rows are taken in as well, since without files there is no
        // "[NoFunction]" to hold them.
        builder.AppendCodeLabels(root.Children, false);
    }
    // A tree without any entry stays empty instead of showing "[Unaccounted]" alone.
    if (!root.Children.empty()) {
        CCodeProfileNode unaccounted;
        unaccounted.Kind = CP_NODE_UNACCOUNTED;
        unaccounted.Name = QStringLiteral("[Unaccounted]");
        // The kind doubles as a handle to give the entry a fixed hash, 6, in every tree, whatever
        // its name or parent.
        unaccounted.SymHandle = CP_NODE_UNACCOUNTED;
        root.Children.push_back(std::move(unaccounted));
    }
    if (sort)
        root.SortChildren();
    // Only after sorting, because Row is the final position.
    root.UpdateChildLinks();
    return root;
}

void RebuildCodeProfileNode(CCodeProfileNode& node, U32 options)
{
    const TreeBuilder builder{options, false, false};
    CCodeProfileNode rebuilt;
    if (node.Kind == CP_NODE_FUNCTION) {
        // A code label's range is not its symbol's (which has no size).
        const CAddrRange own = GetSymAddrRange(node.SymHandle);
        rebuilt = builder.FunctionNode(node.SymHandle, own.size == 0 ? CAddrRange{node.Address, node.Size} : own);
    } else if (node.Kind == CP_NODE_NO_FUNCTION) {
        rebuilt = builder.NoFunctionNode(node.Parent ? node.Parent->FileIndex : node.SrcLoc.fileId);
    } else {
        for (CCodeProfileNode& child : node.Children)
            RebuildCodeProfileNode(child, options);
        return;
    }
    // If nothing displayable came out, the node keeps its present state.
    if (!rebuilt.IsDisplayable())
        return;
    // The assignment below overwrites both with the unlinked values of the rebuilt node. It also
    // brings zeroed counters, so the node needs counting afresh afterwards.
    CCodeProfileNode* parent = node.Parent;
    const int row = node.Row;
    node = std::move(rebuilt);
    node.Parent = parent;
    node.Row = row;
    node.UpdateChildLinks();
}
