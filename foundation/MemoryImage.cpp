// Both memory image implementations share the range walking; they differ in
// how a 64 KiB page is found (a flat directory for 32-bit addresses, a
// four-level tree for 64-bit ones) and in a few designed details of setting
// and searching states, kept as flags of each layout.
#include "foundation/MemoryImage.h"

#include "foundation/AllOnes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

constexpr U64 kPageSize = 0x10000;
constexpr U64 kPageMask = kPageSize - 1;

// A view of one page that owns nothing. An empty one means that the page is missing or could not
// be allocated.
struct PageRef {
    U8* data = nullptr;
    U8* states = nullptr;
    explicit operator bool() const { return data != nullptr; }
};

// Gives a fresh page its starting content, since the array allocations leave the bytes
// uninitialised.
void ResetPage(PageRef page)
{
    std::memset(page.data, 0, kPageSize);
    std::memset(page.states, CS_NOT_CACHED, kPageSize);
}

// Space names are keyed by their first 127 characters, so a longer name
// finds the space it created instead of creating a new one on every write.
size_t NameKeyLength(const char* name)
{
    return name ? strnlen(name, kMemoryImageNameChars) : 0;
}

struct NamedSpace {
    char name[kMemoryImageNameChars + 1] = {};

    void SetName(const char* key)
    {
        const size_t n = NameKeyLength(key);
        if (n)
            std::memcpy(name, key, n);
        name[n] = 0;
    }
    // Lengths are compared first, so a name that is merely a prefix of another does not match.
    // Null and the empty string are the same name.
    bool HasName(const char* key) const
    {
        const size_t n = NameKeyLength(key);
        return std::strlen(name) == n && (n == 0 || std::memcmp(name, key, n) == 0);
    }
};

// 32-bit addresses: one directory of 65,536 pages per space; a page is one
// block of 64 KiB data followed by 64 KiB states.
struct Layout32 {
    static constexpr U64 kLastAddress = 0xFFFFFFFFull;
    // With this false, SetStates stops at the first missing page instead of creating it.
    static constexpr bool kSetStatesCreatesPages = false;
    static constexpr bool kFindFailsOnMissingPage = true;
    // A search that runs to the end without a match returns 0 here, just as a hit does; the caller
    // tells them apart by the address, which is all ones when nothing was found.
    static constexpr int kFindNotFoundResult = 0;

    struct Space : NamedSpace {
        U8* pages[0x10000] = {};
    };

    // The upper 16 bits of the address choose the page: 0x12345678 lies in page 0x1234. When
    // create is set, an empty result means that the allocation failed.
    static PageRef Lookup(Space* space, U64 address, bool create)
    {
        U8*& page = space->pages[(address >> 16) & 0xFFFF];
        if (!page && create) {
            page = new (std::nothrow) U8[2 * kPageSize];
            if (page)
                ResetPage({page, page + kPageSize});
        }
        if (!page)
            return {};
        return {page, page + kPageSize};
    }

    template <class F>
    static void ForEachPage(Space* space, F f)
    {
        for (U8* page : space->pages)
            if (page)
                f(PageRef{page, page + kPageSize});
    }

    // Clears each slot as well, so the space stays usable and its pages can be created again.
    static void FreePages(Space* space)
    {
        for (U8*& page : space->pages) {
            delete[] page;
            page = nullptr;
        }
    }
};

// 64-bit addresses: directories of 65,536 children; the root's children span
// 2^48 addresses, theirs 2^32, and theirs are 64 KiB leaves.
struct Layout64 {
    static constexpr U64 kLastAddress = U64_ALL_ONES;
    static constexpr bool kSetStatesCreatesPages = true;
    static constexpr bool kFindFailsOnMissingPage = false;
    static constexpr int kFindNotFoundResult = -1;

    struct Leaf {
        U8* data = nullptr;
        U8* states = nullptr;
    };
    struct Directory {
        U64 base = 0;
        U64 span = 0; // all ones for the root
        void* children[0x10000] = {};
    };
    struct Space : NamedSpace {
        Directory* root = nullptr;
    };

    static Directory* NewDirectory(U64 base, U64 span)
    {
        Directory* dir = new (std::nothrow) Directory();
        if (dir) {
            dir->base = base;
            dir->span = span;
        }
        return dir;
    }

    static Leaf* NewLeaf()
    {
        Leaf* leaf = new (std::nothrow) Leaf();
        if (!leaf)
            return nullptr;
        leaf->data = new (std::nothrow) U8[kPageSize];
        leaf->states = new (std::nothrow) U8[kPageSize];
        // One of the two blocks may have been allocated, so both are deleted; deleting null does
        // nothing.
        if (!leaf->data || !leaf->states) {
            delete[] leaf->data;
            delete[] leaf->states;
            delete leaf;
            return nullptr;
        }
        ResetPage({leaf->data, leaf->states});
        return leaf;
    }

    // Each level uses 16 bits of the address. 0x0001000200030004 takes child 1 of the root, then
    // child 2, then leaf 3, and the low 16 bits are the offset within the leaf.
    static PageRef Lookup(Space* space, U64 address, bool create)
    {
        if (!space->root) {
            if (!create || !(space->root = NewDirectory(0, ~0ull)))
                return {};
        }
        Directory* dir = space->root;
        for (int shift = 48; shift >= 32; shift -= 16) {
            // A reference to the parent's slot, so that assigning a new directory also links it
            // into the tree.
            void*& slot = dir->children[(address >> shift) & 0xFFFF];
            if (!slot) {
                if (!create)
                    return {};
                const U64 span = 1ull << shift;
                // Clearing the bits below the span gives the first address the child covers. If a
                // deeper allocation fails later, this directory stays linked and the next call
                // reuses it.
                slot = NewDirectory(address & ~(span - 1), span);
                if (!slot)
                    return {};
            }
            dir = static_cast<Directory*>(slot);
        }
        void*& slot = dir->children[(address >> 16) & 0xFFFF];
        if (!slot) {
            if (!create)
                return {};
            slot = NewLeaf();
            if (!slot)
                return {};
        }
        Leaf* leaf = static_cast<Leaf*>(slot);
        return {leaf->data, leaf->states};
    }

    template <class F>
    static void ForEachPage(Space* space, F f)
    {
        if (!space->root)
            return;
        for (void* a : space->root->children) {
            if (!a)
                continue;
            for (void* b : static_cast<Directory*>(a)->children) {
                if (!b)
                    continue;
                for (void* c : static_cast<Directory*>(b)->children) {
                    if (c) {
                        Leaf* leaf = static_cast<Leaf*>(c);
                        f(PageRef{leaf->data, leaf->states});
                    }
                }
            }
        }
    }

    // Works from the leaves upwards, because each directory holds the only pointers to its
    // children. The space itself remains, with an empty tree.
    static void FreePages(Space* space)
    {
        Directory* root = space->root;
        if (!root)
            return;
        for (void* a : root->children) {
            if (!a)
                continue;
            Directory* mid = static_cast<Directory*>(a);
            for (void* b : mid->children) {
                if (!b)
                    continue;
                Directory* low = static_cast<Directory*>(b);
                for (void* c : low->children) {
                    if (c) {
                        Leaf* leaf = static_cast<Leaf*>(c);
                        delete[] leaf->data;
                        delete[] leaf->states;
                        delete leaf;
                    }
                }
                delete low;
            }
            delete mid;
        }
        delete root;
        space->root = nullptr;
    }
};

// Running merge over a range; an empty range counts as valid.
struct StateMerger {
    // -1 means that nothing has been added yet, so the first state is taken as it is rather than
    // merged with a made-up start value.
    int state = -1;
    void Add(U8 s) { state = state < 0 ? s : MergeCacheState(U8(state), s); }
    void Add(const U8* states, U64 n)
    {
        for (U64 i = 0; i < n; ++i) {
            Add(states[i]);
            if (state == CS_NOT_CACHED)
                return; // nothing can change it any more
        }
    }
    int Result() const { return state < 0 ? CS_VALID : state; }
};

// The limit of 8 also protects the 8-byte local buffers in WriteValue and ReadValue.
bool IsValueSize(U32 size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Goes through memcpy, so the value need not be aligned. A single byte has no order and is left
// alone.
void SwapValue(void* value, U32 size)
{
    switch (size) {
    case 2: {
        U16 v;
        std::memcpy(&v, value, 2);
        v = __builtin_bswap16(v);
        std::memcpy(value, &v, 2);
        break;
    }
    case 4: {
        U32 v;
        std::memcpy(&v, value, 4);
        v = __builtin_bswap32(v);
        std::memcpy(value, &v, 4);
        break;
    }
    case 8: {
        U64 v;
        std::memcpy(&v, value, 8);
        v = __builtin_bswap64(v);
        std::memcpy(value, &v, 8);
        break;
    }
    default:
        break;
    }
}

// Everything is static, so each layout has its own table of spaces and its own byte order, and the
// two can hold content independently.
template <class L>
struct Image {
    using Space = typename L::Space;

    static inline Space* spaces[kMemoryImageMaxSpaces] = {};
    static inline bool bigEndian = false;

    static Space* FindSpace(const char* name)
    {
        for (Space* s : spaces)
            if (s && s->HasName(name))
                return s;
        return nullptr;
    }

    // Returns null when the table is full or the allocation fails; callers then report that
    // nothing was written or set. A space lives until FreeAll, as none is removed singly.
    static Space* FindOrCreateSpace(const char* name)
    {
        if (Space* s = FindSpace(name))
            return s;
        for (Space*& s : spaces) {
            if (!s) {
                s = new (std::nothrow) Space();
                if (s)
                    s->SetName(name);
                return s;
            }
        }
        return nullptr;
    }

    // Bytes of [address, address + length) that lie inside the address space.
    static U64 Clip(U64 address, U64 length)
    {
        if (length == 0 || address > L::kLastAddress)
            return 0;
        // Comparing length - 1 avoids overflow: for a 64-bit address of 0, room + 1 would wrap to
        // 0, but that branch is not reached. In the 32-bit layout, address 0xFFFFFFF0 with length
        // 0x20 has room 0xF and is cut to 0x10.
        const U64 room = L::kLastAddress - address; // bytes after address
        return length - 1 <= room ? length : room + 1;
    }

    // Calls f(page, page offset, chunk length, bytes before this chunk) for
    // each page of the range; f returns false to stop. Returns the bytes
    // walked.
    template <class F>
    static U64 Walk(Space* space, U64 address, U64 length, bool create, F f)
    {
        // The length must already be clipped, or address + done could wrap. A range from 0x1FFF0
        // of 0x20 bytes is walked as 0x10 bytes at offset 0xFFF0, then 0x10 at offset 0 of the
        // next page.
        U64 done = 0;
        while (done < length) {
            const U64 a = address + done;
            const U64 offset = a & kPageMask;
            const U64 chunk = std::min(kPageSize - offset, length - done);
            if (!f(L::Lookup(space, a, create), offset, chunk, done))
                break;
            done += chunk;
        }
        return done;
    }

    // Drops all earlier content, then creates the unnamed space, so lookups with a null or empty
    // name find it even before the first write.
    static void Init(bool be)
    {
        FreeAll();
        bigEndian = be;
        FindOrCreateSpace("");
    }

    static void FreeAll()
    {
        for (Space*& s : spaces) {
            if (s) {
                L::FreePages(s);
                delete s;
                s = nullptr;
            }
        }
    }

    // Only the states change. The data bytes stay, and ReadBytes still copies them out, marked as
    // not cached.
    static void InvalidateAll()
    {
        for (Space* s : spaces)
            if (s)
                L::ForEachPage(s, [](PageRef p) { std::memset(p.states, CS_NOT_CACHED, kPageSize); });
    }

    static void InvalidateSpace(const char* name)
    {
        if (Space* s = FindSpace(name))
            L::ForEachPage(s, [](PageRef p) { std::memset(p.states, CS_NOT_CACHED, kPageSize); });
    }

    // Returns the number of bytes stored, which is less than length when the range leaves the
    // address space or a page cannot be allocated. Null data stores nothing and creates no space;
    // null states mark the bytes as valid.
    static U64 WriteBytes(const char* name, U64 address, U64 length, const U8* data, const U8* states)
    {
        Space* space = data ? FindOrCreateSpace(name) : nullptr;
        if (!space)
            return 0;
        U64 written = 0;
        Walk(space, address, Clip(address, length), true, [&](PageRef p, U64 off, U64 n, U64 done) {
            if (!p)
                return false;
            std::memcpy(p.data + off, data + done, n);
            if (states)
                std::memcpy(p.states + off, states + done, n);
            else
                std::memset(p.states + off, CS_VALID, n);
            written += n;
            return true;
        });
        return written;
    }

    static int WriteValue(const char* name, U64 address, U32 size, const void* value)
    {
        // A value that would run past the last address is refused rather than cut: four bytes at
        // 0xFFFFFFFE clip to 2 in the 32-bit layout. Crossing a page boundary is allowed.
        if (!value || !IsValueSize(size) || Clip(address, size) != size)
            return -1;
        U8 bytes[8];
        std::memcpy(bytes, value, size);
        // Callers pass values in host order while the image holds them in target order, so bytes
        // are swapped only when the two differ.
        if (bigEndian != (std::endian::native == std::endian::big))
            SwapValue(bytes, size);
        return WriteBytes(name, address, size, bytes, nullptr) == size ? 0 : -1;
    }

    // Creates the space if needed, even where the layout does not create pages. In the 32-bit
    // layout a gap ends the walk, so pages beyond it keep their states and the result counts only
    // the bytes before it.
    static U64 SetStates(const char* name, U64 address, U64 length, U8 state)
    {
        Space* space = FindOrCreateSpace(name);
        if (!space)
            return 0;
        U64 set = 0;
        Walk(space, address, Clip(address, length), L::kSetStatesCreatesPages,
             [&](PageRef p, U64 off, U64 n, U64) {
                 if (!p)
                     return false;
                 std::memset(p.states + off, state, n);
                 set += n;
                 return true;
             });
        return set;
    }

    // Bytes outside every page read as data 0 and not cached.
    static int ReadBytes(const char* name, U64 address, U64 length, U8* data, U8* states)
    {
        auto fillMissing = [&](U64 from, U64 n) {
            if (data)
                std::memset(data + from, 0, n);
            if (states)
                std::memset(states + from, CS_NOT_CACHED, n);
        };
        Space* space = FindSpace(name);
        if (!space) {
            fillMissing(0, length);
            return CS_NOT_CACHED;
        }
        StateMerger merged;
        const U64 inside = Clip(address, length);
        // Reading creates the pages it touches, so the empty case below arises only when an
        // allocation fails. In the 32-bit layout this matters later: SetStates and FindState no
        // longer stop at those pages.
        Walk(space, address, inside, true, [&](PageRef p, U64 off, U64 n, U64 done) {
            if (!p) {
                fillMissing(done, n);
                merged.Add(CS_NOT_CACHED);
                return true;
            }
            if (data)
                std::memcpy(data + done, p.data + off, n);
            if (states)
                std::memcpy(states + done, p.states + off, n);
            // The merge may stop scanning early, but the walk goes on, because the remaining data
            // and states must still be copied.
            merged.Add(p.states + off, n);
            return true;
        });
        // The part beyond the last address is filled like missing memory and makes the whole range
        // not cached.
        if (inside < length) {
            fillMissing(inside, length - inside);
            merged.Add(CS_NOT_CACHED);
        }
        return merged.Result();
    }

    // The caller's value is written only if the merged state of its bytes is CS_VALID; otherwise
    // that state is returned and the value stays untouched.
    static int ReadValue(const char* name, U64 address, U32 size, void* value)
    {
        if (!value || !IsValueSize(size) || Clip(address, size) != size)
            return CS_NOT_CACHED;
        U8 bytes[8];
        const int state = ReadBytes(name, address, size, bytes, nullptr);
        if (state != CS_VALID)
            return state;
        if (bigEndian != (std::endian::native == std::endian::big))
            SwapValue(bytes, size);
        std::memcpy(value, bytes, size);
        return 0;
    }

    // A missing page counts as not cached without being created; the result
    // is the same as reading it.
    static int StateOfRange(const char* name, U64 address, U64 length)
    {
        Space* space = FindSpace(name);
        if (!space)
            return CS_NOT_CACHED;
        StateMerger merged;
        const U64 inside = Clip(address, length);
        Walk(space, address, inside, false, [&](PageRef p, U64 off, U64 n, U64) {
            if (!p)
                merged.Add(CS_NOT_CACHED);
            else
                merged.Add(p.states + off, n);
            // Unlike ReadBytes there is nothing to copy, so the walk can end as soon as the result
            // is settled.
            return merged.state != CS_NOT_CACHED;
        });
        if (inside < length)
            merged.Add(CS_NOT_CACHED);
        return merged.Result();
    }

    // Looks for the first byte in the range with the given state. The address is all ones unless
    // there is a hit, and it is written on failures too. An unknown space or an empty range gives
    // -1 in both layouts.
    static int FindState(const char* name, U64 address, U64 length, U8 state, U64* addressOut)
    {
        U64 found = ~0ull;
        int result = L::kFindNotFoundResult;
        Space* space = FindSpace(name);
        if (!space || length == 0) {
            result = -1;
        } else {
            const U64 inside = Clip(address, length);
            // The 32-bit layout rejects a range that leaves the address space before searching it;
            // the 64-bit one searches the part that lies inside.
            if (inside < length && L::kFindFailsOnMissingPage) {
                result = -1;
            } else {
                Walk(space, address, inside, false, [&](PageRef p, U64 off, U64 n, U64 done) {
                    if (!p) {
                        if (L::kFindFailsOnMissingPage) {
                            result = -1;
                            return false;
                        }
                        // A page that does not exist counts as not cached throughout, so a search
                        // for that state hits at the first byte of this chunk. For another state
                        // the page is skipped.
                        if (state == CS_NOT_CACHED) {
                            found = address + done;
                            result = 0;
                            return false;
                        }
                        return true;
                    }
                    const void* hit = std::memchr(p.states + off, state, n);
                    if (hit) {
                        // The bytes walked before this chunk plus the distance within it. Starting
                        // at 0x1FFF0, a hit at offset 5 of the next page gives 0x1FFF0 + 0x10 + 5
                        // = 0x20005.
                        found = address + done + U64(static_cast<const U8*>(hit) - (p.states + off));
                        result = 0;
                        return false;
                    }
                    return true;
                });
            }
        }
        if (addressOut)
            *addressOut = found;
        return result;
    }

    static int MergeStates(int a, int b) { return MergeCacheState(U8(a), U8(b)); }

    // The entries are positional, so they must follow the order of the fields in MemoryImageApi.
    static constexpr MemoryImageApi kApi = {
        &Init,       &FreeAll,   &InvalidateAll, &InvalidateSpace, &WriteBytes,   &WriteValue,
        &SetStates,  &ReadBytes, &ReadValue,     &StateOfRange,    &FindState,    &MergeStates,
    };
};

// Usable before any selection: the 32-bit layout, little-endian, with spaces created by the first
// write or state change.
MemoryImageApi g_memoryImageApi = Image<Layout32>::kApi;

} // namespace

// The reference stays good, but SelectMemoryImageApi replaces the entries behind it, so a copied
// table or function pointer may still address the layout used before.
const MemoryImageApi& GetMemoryImageApi()
{
    return g_memoryImageApi;
}

const MemoryImageApi& MemoryImage32Api()
{
    return Image<Layout32>::kApi;
}

// Reaches the 64-bit layout whatever is selected. Its content is lost when either layout is
// selected.
const MemoryImageApi& MemoryImage64Api()
{
    return Image<Layout64>::kApi;
}

void SelectMemoryImageApi(U32 addressSize, bool bigEndian)
{
    // The implementation not chosen gives back what it still holds.
    if (addressSize < 5) {
        Image<Layout64>::FreeAll();
        g_memoryImageApi = Image<Layout32>::kApi;
    } else {
        Image<Layout32>::FreeAll();
        g_memoryImageApi = Image<Layout64>::kApi;
    }
    // Runs through the table just chosen, so it clears that layout too; selecting the same layout
    // again also starts with an empty image.
    g_memoryImageApi.Init(bigEndian);
}
