/*
 * Frames outgoing GDB remote protocol packets, converts hexadecimal text and cuts a received byte
 * stream into checked items. Feed appends bytes to m_buffer and Next takes one item off at m_pos,
 * so a caller repeats Next until it returns false and then feeds more. Next compares the checksum
 * with the body as sent before Expand undoes the runs; '}' escapes stay in the payload for
 * RspUnescape. m_discard carries the skipping of an over-long packet from one call to the next.
 */
#include "platform/probe/RspPacket.h"

#include "platform/HexDigit.h"

#include <algorithm>

namespace traxo {

namespace {

const char kHex[] = "0123456789abcdef";

// Run-length counts are sent as count + 29, printable: ' ' (3) to '~' (97).
constexpr int kRunOffset = 29;
constexpr char kRunFirst = ' ';
constexpr char kRunLast = '~';

} // namespace

std::uint8_t RspChecksum(std::string_view body)
{
    unsigned sum = 0;
    for (const char c : body)
        sum += static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

// "OK" sums to 0x4F + 0x4B = 0x9A and becomes "$OK#9a"; an empty body gives "$#00".
std::string RspFrame(std::string_view body)
{
    const std::uint8_t cs = RspChecksum(body);
    std::string out;
    out.reserve(body.size() + 4);
    out += '$';
    out += body;
    out += '#';
    out += kHex[cs >> 4];
    out += kHex[cs & 0xF];
    return out;
}

bool RspUnescape(std::string_view in, std::string& out)
{
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '}') {
            out += in[i];
            continue;
        }
        // Steps onto the escaped byte, which is taken without a test for '}': "}]" gives 0x5D ^
        // 0x20, a literal '}'. On failure out keeps what was decoded before.
        if (++i >= in.size())
            return false;
        out += static_cast<char>(in[i] ^ 0x20);
    }
    return true;
}

bool RspParseHexNumber(std::string_view text, std::uint64_t& value)
{
    value = 0;
    if (text.empty())
        return false;
    std::size_t i = 0;
    // Stops before the last digit, so "000" still parses as 0.
    while (i + 1 < text.size() && text[i] == '0')
        ++i; // leading zeros do not count against the 16 digits
    // Sixteen digits fill 64 bits exactly, so the shift below loses nothing.
    if (text.size() - i > 16)
        return false;
    for (; i < text.size(); ++i) {
        const int d = HexDigitValue(text[i]);
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return true;
}

// Empty text succeeds with no bytes. A bad pair returns false and leaves the bytes before it in
// the vector, so the result counts only on true.
bool RspHexToBytes(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (text.size() % 2 != 0)
        return false;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigitValue(text[i]);
        const int lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

std::string RspBytesToHex(const std::uint8_t* data, std::size_t count)
{
    std::string out;
    out.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0xF];
    }
    return out;
}

// Collects digits from the lowest up and reverses them: 0x1a0 is gathered as "0a1". The loop body
// runs once even for 0, which gives "0"; 16 digits are the longest result.
std::string RspHexNumber(std::uint64_t value)
{
    char buf[17];
    int n = 0;
    do {
        buf[n++] = kHex[value & 0xF];
        value >>= 4;
    } while (value);
    std::string out(buf, static_cast<std::size_t>(n));
    std::reverse(out.begin(), out.end());
    return out;
}

namespace {

// True for empty text, so callers check the length themselves.
bool AllHexDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

} // namespace

RspUnasked RspUnaskedKind(std::string_view packet)
{
    if (packet.size() < 2)
        return RspUnasked::None;
    const std::string_view rest = packet.substr(1);
    switch (packet[0]) {
    case 'S':
        // Exactly two digits, as in "S05".
        return rest.size() == 2 && AllHexDigits(rest) ? RspUnasked::Stop : RspUnasked::None;
    case 'T': {
        if (rest.size() < 2 || !AllHexDigits(rest.substr(0, 2)))
            return RspUnasked::None;
        // "n:r;" pairs after the signal: a feature list ("TracepointSource+")
        // has none.
        std::string_view pairs = rest.substr(2);
        while (!pairs.empty()) {
            // Without a ';' find gives npos, and the clamp makes the rest the last pair.
            // "thread:01;" has end 9, then ten characters are removed and the loop ends.
            const std::size_t end = std::min(pairs.find(';'), pairs.size());
            if (pairs.substr(0, end).find(':') == std::string_view::npos)
                return RspUnasked::None;
            pairs.remove_prefix(std::min(end + 1, pairs.size()));
        }
        return RspUnasked::Stop;
    }
    case 'W':
    case 'X': {
        // An optional tail after ';' is cut off before the digits are judged.
        const std::string_view code = rest.substr(0, std::min(rest.find(';'), rest.size()));
        return !code.empty() && code.size() <= 2 && AllHexDigits(code) ? RspUnasked::Exit : RspUnasked::None;
    }
    case 'O':
        // The answer "OK" is told apart here: its rest "K" has odd length and is no digit.
        return rest.size() % 2 == 0 && AllHexDigits(rest) ? RspUnasked::Output : RspUnasked::None;
    default:
        return RspUnasked::None;
    }
}

// ---------------------------------------------------------------------------

RspReader::RspReader(std::size_t maxBody)
    : m_maxBody(maxBody)
{
}

void RspReader::Feed(const char* data, std::size_t count)
{
    // Drops the consumed front only once it is at least half the buffer, so no more bytes are
    // moved than were consumed.
    if (m_pos > 0 && m_pos * 2 >= m_buffer.size()) {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data, count);
}

void RspReader::Clear()
{
    m_buffer.clear();
    m_pos = 0;
    // A leftover discard state would swallow the first bytes of a new connection.
    m_discard = Discard::None;
}

bool RspReader::Expand(std::string_view body, std::string& out, std::string& error) const
{
    out.clear();
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '*') {
            // The bound is checked again here because two bytes of a run can stand for up to 97
            // characters.
            if (out.size() >= m_maxBody) {
                error = "packet longer than " + std::to_string(m_maxBody) + " bytes";
                return false;
            }
            out += c;
            continue;
        }
        // The character before '*' is repeated; an escape lead cannot be.
        if (out.empty() || body[i - 1] == '*' || body[i - 1] == '}') {
            error = "run-length encoding without a character to repeat";
            return false;
        }
        if (i + 1 >= body.size()) {
            error = "run-length encoding without a count";
            return false;
        }
        // Stepping past the count keeps it from being read as body text; '*' itself is a valid
        // count of 42 - 29 = 13.
        const char n = body[++i];
        if (n < kRunFirst || n > kRunLast) {
            error = "invalid run-length count";
            return false;
        }
        // Copies beyond the one already in out: "0* " has 32 - 29 = 3 and expands to "0000".
        const std::size_t repeat = static_cast<std::size_t>(n - kRunOffset);
        if (out.size() + repeat > m_maxBody) {
            error = "packet longer than " + std::to_string(m_maxBody) + " bytes";
            return false;
        }
        out.append(repeat, out.back());
    }
    return true;
}

// Meaningful after Next has returned false; before that, complete packets still buffered would be
// counted too.
std::size_t RspReader::PartialPacket(bool* output) const
{
    if (output)
        *output = false;
    if (m_discard != Discard::None)
        return 0; // the tail of a packet already refused
    // Next() leaves m_pos at the start of the packet it could not complete.
    std::size_t start = m_pos;
    while (start < m_buffer.size() && m_buffer[start] != '$' && m_buffer[start] != '%')
        ++start;
    if (start >= m_buffer.size())
        return 0;
    if (output)
        *output = start + 1 < m_buffer.size() && m_buffer[start + 1] == 'O';
    return m_buffer.size() - start;
}

bool RspReader::Next(Item& item)
{
    const std::size_t size = m_buffer.size();
    // The tail of an over-long packet: everything up to its checksum.
    while (m_discard != Discard::None && m_pos < size) {
        // Tail bytes are dropped here so that a '+' or '-' among them is not reported as an
        // acknowledgement. A packet start ends the skipping and is left for the loop below.
        const char c = m_buffer[m_pos];
        if (c == '$' || c == '%') {
            m_discard = Discard::None;
            break;
        }
        ++m_pos;
        if (m_discard == Discard::Body && c == '#')
            m_discard = Discard::Checksum1;
        else if (m_discard == Discard::Checksum1)
            m_discard = Discard::Checksum2;
        else if (m_discard == Discard::Checksum2)
            m_discard = Discard::None;
    }
    while (m_pos < size) {
        const char c = m_buffer[m_pos];
        if (c == '+' || c == '-') {
            ++m_pos;
            item = Item{c == '+' ? Kind::Ack : Kind::Nak, {}, {}};
            return true;
        }
        if (c != '$' && c != '%') {
            ++m_pos; // noise between packets
            continue;
        }
        // A packet: its body ends at '#', within the bound.
        std::size_t end = m_pos + 1;
        // One place beyond the largest body leaves room for its '#'. With a bound of 4 and m_pos 0
        // the limit is 6: a '#' at index 5 closes a body of four bytes, another byte there makes
        // it too long.
        const std::size_t limit = std::min(size, m_pos + 1 + m_maxBody + 1);
        while (end < limit && m_buffer[end] != '#' && m_buffer[end] != '$' && m_buffer[end] != '%')
            ++end;
        if (end < size && (m_buffer[end] == '$' || m_buffer[end] == '%')) {
            item = Item{Kind::Malformed, {}, "packet start inside a packet"};
            // Reading resumes at the inner start, so the packet beginning there is not lost.
            m_pos = end;
            return true;
        }
        if (end == limit) {
            if (end - (m_pos + 1) > m_maxBody) {
                item = Item{Kind::Malformed, {}, "packet longer than " + std::to_string(m_maxBody) + " bytes"};
                // Resume at the next packet start; the rest of this body is noise.
                m_pos = end;
                while (m_pos < size && m_buffer[m_pos] != '$' && m_buffer[m_pos] != '%')
                    ++m_pos;
                if (m_pos >= size) {
                    // No further start is buffered: drop everything and let m_discard go on with
                    // the bytes fed later.
                    m_buffer.clear();
                    m_pos = 0;
                    m_discard = Discard::Body;
                }
                return true;
            }
            // m_pos stays at the packet start, so the next call scans it again with more data.
            return false; // incomplete
        }
        if (end + 2 >= size)
            return false; // checksum not here yet
        const Kind kind = c == '$' ? Kind::Packet : Kind::Notification;
        const std::string_view body(m_buffer.data() + m_pos + 1, end - m_pos - 1);
        const int hi = HexDigitValue(m_buffer[end + 1]);
        const int lo = HexDigitValue(m_buffer[end + 2]);
        // Moves past the packet before the checks, so a malformed one is reported once and not
        // read again.
        m_pos = end + 3;
        if (hi < 0 || lo < 0) {
            item = Item{Kind::Malformed, {}, "invalid checksum digits"};
            return true;
        }
        if (RspChecksum(body) != static_cast<std::uint8_t>(hi << 4 | lo)) {
            item = Item{Kind::Malformed, {}, "checksum mismatch"};
            return true;
        }
        item = Item{kind, {}, {}};
        if (!Expand(body, item.payload, item.error)) {
            item.kind = Kind::Malformed;
            // Expand may have filled in part of the payload before it failed.
            item.payload.clear();
        }
        return true;
    }
    return false;
}

} // namespace traxo
