#pragma once
// Packets of the GDB remote serial protocol: framing of what the client
// sends, and a byte-wise reader of what the server sends that checks every
// packet (checksum, length, run-length encoding) before handing it on. A
// malformed packet is reported as such; nothing is read or written past the
// bounds the reader was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace traxo {

// Modulo-256 sum of the bytes between '$' and '#'.
std::uint8_t RspChecksum(std::string_view body);

// "$body#cs". The body must not hold '$', '#', '}' or '*' (the client only
// sends text and hexadecimal numbers).
std::string RspFrame(std::string_view body);

// Undoes the '}' escapes of binary data (byte ^ 0x20 after '}'); false for a
// '}' without a following byte.
bool RspUnescape(std::string_view in, std::string& out);

// Hexadecimal helpers. Every digit must be valid; numbers above 64 bits and
// odd-length byte strings are refused.
bool RspParseHexNumber(std::string_view text, std::uint64_t& value);
bool RspHexToBytes(std::string_view text, std::vector<std::uint8_t>& bytes);
std::string RspBytesToHex(const std::uint8_t* data, std::size_t count);
std::string RspHexNumber(std::uint64_t value);

// What a server may send while no question of the client is open: a stop
// reply ("S05", "T02thread:01;"), the end of the program ("W00", "X09") or
// the program's console output ("O" and hexadecimal text). None of them is
// ever the answer to a query, so a packet of these forms that comes while
// the client waits for an answer is set aside, not taken for it.
enum class RspUnasked { None, Stop, Exit, Output };
RspUnasked RspUnaskedKind(std::string_view packet);

class RspReader {
public:
    enum class Kind {
        Ack,         // '+'
        Nak,         // '-'
        Packet,      // "$...#cs", checked and expanded
        Notification, // "%...#cs" (non-stop mode), checked and expanded
        Malformed    // a packet that failed a check; `error` says which
    };
    struct Item {
        Kind kind = Kind::Ack;
        std::string payload;
        std::string error;
    };

    // maxBody bounds both the bytes between '$' and '#' and the expanded
    // payload.
    explicit RspReader(std::size_t maxBody = kDefaultMaxBody);

    void SetMaxBody(std::size_t maxBody) { m_maxBody = maxBody; }
    std::size_t MaxBody() const { return m_maxBody; }

    void Feed(const char* data, std::size_t count);
    // The next complete item; false when the bytes so far complete none.
    bool Next(Item& item);
    // Forgets buffered bytes (after the connection was lost or reset).
    void Clear();
    std::size_t Buffered() const { return m_buffer.size() - m_pos; }
    // The bytes of a packet begun but not complete yet (0 when none), and
    // whether it is console output ("$O"): a reader waiting for an answer
    // counts only the other kind as the answer coming.
    std::size_t PartialPacket(bool* output = nullptr) const;

    static constexpr std::size_t kDefaultMaxBody = 64 * 1024;

private:
    // Expands "x*n" runs; false with the reason on a bad run.
    bool Expand(std::string_view body, std::string& out, std::string& error) const;

    enum class Discard { None, Body, Checksum1, Checksum2 };

    std::string m_buffer;
    std::size_t m_pos = 0;
    Discard m_discard = Discard::None;
    std::size_t m_maxBody;
};

} // namespace traxo
