/*
 * Moves bytes between the host and ring buffers that live in target memory. Read and Write go
 * through Locate, which confirms or searches for the control block, then LoadRing, which fetches
 * one descriptor, and copy in at most two pieces around the wrap. Read stores only the ring's tail
 * and Write only its head. Between calls the block's address is remembered, while counts, sizes
 * and indexes are fetched afresh.
 */
#include "platform/probe/SimVdx.h"

#include "platform/probe/VdxLayout.h"

#include <algorithm>
#include <cstring>

namespace traxo {

namespace {

constexpr std::uint64_t kNone = ~std::uint64_t(0);
constexpr std::uint32_t kSearchChunk = 64u * 1024u;

std::uint32_t Word(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void PutWord(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

const std::uint8_t* Signature()
{
    static const char sig[VDX_SIGNATURE_SIZE] = VDX_SIGNATURE;
    return reinterpret_cast<const std::uint8_t*>(sig);
}

} // namespace

void SimVdx::Start(std::uint64_t fixedAddr, Ranges ranges)
{
    m_started = true;
    m_fixedAddr = fixedAddr;
    m_ranges = std::move(ranges);
    // An address found under the previous settings must not satisfy the next Locate, which does
    // the searching when a call needs the block.
    m_found = false;
}

bool SimVdx::ReadHeader(const Memory& mem, std::uint64_t addr, Header& header) const
{
    std::uint8_t raw[VDX_HEADER_SIZE];
    if ((addr & 3u) || !mem.read(addr, raw, sizeof raw))
        return false;
    if (std::memcmp(raw, Signature(), VDX_SIGNATURE_SIZE) != 0 || Word(raw + 16) != VDX_LAYOUT_VERSION)
        return false;
    header.upCount = Word(raw + 20);
    header.downCount = Word(raw + 24);
    // The same limits size the rings array below, so they must hold before ringBytes serves as a
    // read length.
    if (header.upCount > VDX_MAX_UP_RINGS || header.downCount > VDX_MAX_DOWN_RINGS)
        return false;
    // The descriptors must be there too, or this is a stray copy of the
    // signature (in a string table, say).
    std::uint8_t rings[(VDX_MAX_UP_RINGS + VDX_MAX_DOWN_RINGS) * VDX_RING_SIZE];
    const std::uint32_t ringBytes = (header.upCount + header.downCount) * VDX_RING_SIZE;
    return ringBytes == 0 || mem.read(addr + VDX_HEADER_SIZE, rings, ringBytes);
}

bool SimVdx::Locate(const Memory& mem, Header& header)
{
    // Checking the remembered address again refills header and spares the search while the block
    // stays put.
    if (m_found && ReadHeader(mem, m_addr, header))
        return true;
    m_found = false;
    if (m_fixedAddr != kNone) {
        if (!ReadHeader(mem, m_fixedAddr, header))
            return false;
        m_found = true;
        m_addr = m_fixedAddr;
        return true;
    }
    // The extra bytes let a signature that begins near the end of one chunk be compared whole.
    // Offsets stop at kSearchChunk, where the next chunk begins, so no position is tried twice.
    std::vector<std::uint8_t> chunk(kSearchChunk + VDX_SIGNATURE_SIZE);
    for (const auto& [start, size] : m_ranges) {
        const std::uint64_t end = start + size;
        for (std::uint64_t at = (start + 3) & ~std::uint64_t(3); at + VDX_SIGNATURE_SIZE <= end; at += kSearchChunk) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk.size(), end - at));
            if (!mem.read(at, chunk.data(), n))
                continue;
            for (std::uint32_t off = 0; off + VDX_SIGNATURE_SIZE <= n && off < kSearchChunk; off += 4) {
                if (chunk[off] == Signature()[0] && std::memcmp(chunk.data() + off, Signature(), VDX_SIGNATURE_SIZE) == 0
                    && ReadHeader(mem, at + off, header)) {
                    m_found = true;
                    m_addr = at + off;
                    return true;
                }
            }
        }
    }
    return false;
}

int SimVdx::LoadRing(const Memory& mem, std::uint32_t index, Ring& ring) const
{
    std::uint8_t raw[VDX_RING_SIZE];
    ring.descriptor = m_addr + VDX_RING_OFFSET(index);
    if (!mem.read(ring.descriptor, raw, sizeof raw))
        return -1;
    ring.buffer = Word(raw);
    ring.size = Word(raw + 4);
    ring.head = Word(raw + VDX_RING_HEAD_OFFSET);
    ring.tail = Word(raw + VDX_RING_TAIL_OFFSET);
    // One byte of a ring stays unused to tell full from empty, so a size of 1 could carry nothing,
    // and 0 would divide by zero in the callers' modulo. Indexes below size keep the copies inside
    // the buffer.
    if (ring.size < 2 || ring.size > VDX_MAX_RING_SIZE || ring.head >= ring.size || ring.tail >= ring.size)
        return -1;
    return 0;
}

int SimVdx::Read(const Memory& mem, std::uint32_t upIndex, std::uint8_t* data, std::uint32_t count)
{
    Header header;
    if (!Locate(mem, header))
        return 0;
    if (upIndex >= header.upCount)
        return -1;
    Ring r;
    if (LoadRing(mem, upIndex, r) < 0)
        return -1;
    // With size 16, tail 14 and head 3, 16 - 14 + 3 = 5 bytes wait: two are copied from offset 14,
    // three from the buffer's start, and the tail becomes 19 % 16 = 3.
    const std::uint32_t avail = r.head >= r.tail ? r.head - r.tail : r.size - r.tail + r.head;
    const std::uint32_t n = std::min(count, avail);
    if (n == 0)
        return 0;
    const std::uint32_t first = std::min(n, r.size - r.tail);
    if (!mem.read(std::uint64_t(r.buffer) + r.tail, data, first) || (n > first && !mem.read(r.buffer, data + first, n - first)))
        return -1;
    // The tail moves only after the whole copy succeeded, so after a failed copy the bytes are
    // still in the ring.
    std::uint8_t tail[4];
    PutWord(tail, (r.tail + n) % r.size);
    if (!mem.write(r.descriptor + VDX_RING_TAIL_OFFSET, tail, 4))
        return -1;
    return static_cast<int>(n);
}

int SimVdx::Write(const Memory& mem, std::uint32_t downIndex, const std::uint8_t* data, std::uint32_t count)
{
    Header header;
    if (!Locate(mem, header))
        return 0;
    if (downIndex >= header.downCount)
        return -1;
    Ring r;
    // Down descriptors follow the up descriptors in one table.
    if (LoadRing(mem, header.upCount + downIndex, r) < 0)
        return -1;
    // With size 16, head 14 and tail 3, (3 + 16 - 14 - 1) % 16 = 4 bytes fit and the head ends at
    // 2. Filling the fifth would make head equal tail, which reads as empty.
    const std::uint32_t free = (r.tail + r.size - r.head - 1) % r.size;
    const std::uint32_t n = std::min(count, free);
    if (n == 0)
        return 0;
    const std::uint32_t first = std::min(n, r.size - r.head);
    if (!mem.write(std::uint64_t(r.buffer) + r.head, data, first) || (n > first && !mem.write(r.buffer, data + first, n - first)))
        return -1;
    // The head is stored last, so it never covers bytes that are not yet written.
    std::uint8_t head[4];
    PutWord(head, (r.head + n) % r.size);
    if (!mem.write(r.descriptor + VDX_RING_HEAD_OFFSET, head, 4))
        return -1;
    return static_cast<int>(n);
}

void SimVdx::Status(const Memory& mem, TRAXO_VDX_STATUS& status)
{
    Header header;
    status.Started = m_started ? 1 : 0;
    // Locate fills header whenever it succeeds, so the fields below take their values only when
    // Found is set.
    status.Found = (m_started && Locate(mem, header)) ? 1 : 0;
    status.Addr = status.Found ? static_cast<std::uint32_t>(m_addr) : 0;
    status.NumUpBuffers = status.Found ? header.upCount : 0;
    status.NumDownBuffers = status.Found ? header.downCount : 0;
}

} // namespace traxo
