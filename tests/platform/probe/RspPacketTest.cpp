// The packet reader of the GDB remote back end: framing, checksums,
// run-length encoding, escapes and the bounds on what a server may send.
#include "platform/probe/RspPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using traxo::RspReader;

namespace {

// Adds the start character, the hash and the checksum around a body that stays as written: the
// run-length cases need their '*' to reach the reader unescaped. HexAndEscapes holds RspFrame to a
// literal, so a wrong sum shared by framing and reading would still show.
std::string Framed(const std::string& body)
{
    return traxo::RspFrame(body);
}

// Everything the reader makes of the bytes, as "kind:payload-or-error".
std::vector<std::string> ReadAll(const std::string& bytes, std::size_t maxBody = 64, std::size_t piece = 0)
{
    // One reader serves the whole call, so a packet cut by a piece boundary can be completed by a
    // later Feed.
    RspReader reader(maxBody);
    std::vector<std::string> out;
    auto drain = [&] {
        RspReader::Item item;
        // One Feed can complete several items, so Next is called until it has none left.
        while (reader.Next(item)) {
            switch (item.kind) {
            case RspReader::Kind::Ack: out.push_back("+"); break;
            case RspReader::Kind::Nak: out.push_back("-"); break;
            case RspReader::Kind::Packet: out.push_back("P:" + item.payload); break;
            case RspReader::Kind::Notification: out.push_back("N:" + item.payload); break;
            case RspReader::Kind::Malformed: out.push_back("M:" + item.error); break;
            }
        }
    };
    // Zero means everything in a single Feed. Otherwise the items are drained after each piece,
    // and the last piece is cut to what remains.
    if (piece == 0) {
        reader.Feed(bytes.data(), bytes.size());
        drain();
    } else {
        for (std::size_t i = 0; i < bytes.size(); i += piece) {
            reader.Feed(bytes.data() + i, std::min(piece, bytes.size() - i));
            drain();
        }
    }
    return out;
}

} // namespace

TEST(RspPacket, ReaderTable)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> expected;
    };
    // One byte more than the default bound of ReadAll, the smallest body that must be refused.
    const std::string longBody(65, 'a');
    // A run-length count character stands for its code minus 29 further copies: a space (32) adds
    // 3, so "0* " gives four zeros; 'C' (67) adds 38 to the first 'a', 39 in all; 0x1f would add
    // 2, below the minimum of three. '~' adds 97, which takes 41 characters far past 64. The
    // notification case can swap '$' for '%' and keep its checksum, as the sum covers the body
    // alone.
    const Case cases[] = {
        {"ack, packet, nak", "+" + Framed("OK") + "-", {"+", "P:OK", "-"}},
        {"empty packet", "$#00", {"P:"}},
        {"upper-case checksum", "$T05#B9", {"P:T05"}},
        {"noise between packets is skipped", "xyz\x03" + Framed("S05"), {"P:S05"}},
        {"run-length: 0* is four zeros", Framed("0* "), {"P:0000"}},
        {"run-length: 'C' repeats 38 times", Framed("a*C"), {"P:" + std::string(39, 'a')}},
        {"run-length without a character", Framed("*  "), {"M:run-length encoding without a character to repeat"}},
        {"run-length without a count", Framed("0*"), {"M:run-length encoding without a count"}},
        {"run-length count below three", Framed("0*\x1f"), {"M:invalid run-length count"}},
        {"run-length after run-length repeats the last character", Framed("0* * "), {"P:0000000"}},
        {"run-length past the bound", Framed(std::string(40, 'b') + "c*~"), {"M:packet longer than 64 bytes"}},
        {"bad checksum", "$OK#00" + Framed("OK"), {"M:checksum mismatch", "P:OK"}},
        {"checksum not hex", "$OK#zz", {"M:invalid checksum digits"}},
        {"start inside a packet", "$abc" + Framed("OK"), {"M:packet start inside a packet", "P:OK"}},
        {"over-long body, then a good packet", "$" + longBody + "+-#00" + Framed("OK"),
         {"M:packet longer than 64 bytes", "P:OK"}},
        {"notification", "%" + Framed("Stop:T05").substr(1), {"N:Stop:T05"}},
        {"incomplete stays pending", "$OK#9", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(c.bytes), c.expected) << c.name;
        // Byte by byte gives the same items, except where the bound is hit
        // before the rest of an over-long body has come.
        EXPECT_EQ(ReadAll(c.bytes, 64, 1), c.expected) << c.name << " (byte by byte)";
    }
}

// The body passes the bound of 64 in the tenth 7-byte piece, but its '#' only opens the sixteenth,
// so the reader must remember across Feeds that it is dropping a packet. One error is expected for
// the whole packet, and the '+' right after "#00" counts again.
TEST(RspPacket, OverLongBodyArrivingInPiecesIsSkippedWhole)
{
    // The '+' and '-' in the tail of the dropped packet are not acknowledgements.
    const std::string bytes = "$" + std::string(100, 'a') + "+-+-#00+" + Framed("OK");
    EXPECT_EQ(ReadAll(bytes, 64, 7), (std::vector<std::string>{"M:packet longer than 64 bytes", "+", "P:OK"}));
}

TEST(RspPacket, HexAndEscapes)
{
    std::uint64_t v = 0;
    EXPECT_TRUE(traxo::RspParseHexNumber("20000080", v));
    EXPECT_EQ(v, 0x20000080u);
    // Leading zeros do not count towards the width: 24 digits are accepted because the value fits
    // 64 bits.
    EXPECT_TRUE(traxo::RspParseHexNumber("00000000ffffffffffffffff", v));
    EXPECT_EQ(v, ~std::uint64_t(0));
    // The 17-digit number is 2^64, the first value that no longer fits. Signs and leading blanks
    // are refused too.
    for (const char* bad : {"", "1g", "10000000000000000", "-1", " 1"})
        EXPECT_FALSE(traxo::RspParseHexNumber(bad, v)) << bad;
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(traxo::RspHexToBytes("00ff7C", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0xFF, 0x7C}));
    // An odd number of digits leaves half a byte, which is an error.
    EXPECT_FALSE(traxo::RspHexToBytes("abc", bytes));
    EXPECT_FALSE(traxo::RspHexToBytes("xx", bytes));
    EXPECT_EQ(traxo::RspHexNumber(0), "0");
    EXPECT_EQ(traxo::RspHexNumber(0x20000080u), "20000080");
    std::string out;
    // The byte after '}' is XORed with 0x20: 0x03 gives '#', ']' gives '}', 0x04 gives '$' and
    // 0x0a gives '*'.
    EXPECT_TRUE(traxo::RspUnescape("a}\x03}]}\x04}\x0a", out));
    EXPECT_EQ(out, std::string("a#}$*"));
    // An escape with nothing after it is refused.
    EXPECT_FALSE(traxo::RspUnescape("abc}", out));
    // 0x4F + 0x4B = 0x9A, written as two lower-case digits.
    EXPECT_EQ(traxo::RspFrame("OK"), "$OK#9a");
}

// What a server may send unasked, told from answers that look alike: a
// feature list starting with "T", "OK", error replies, memory contents.
TEST(RspPacket, UnaskedPacketsAreToldFromAnswers)
{
    using traxo::RspUnasked;
    // The first letter does not decide: "S5" and "S0501" lack exactly two digits,
    // "T05PacketSize=1000" has no "key:value;" fields after its signal, and "O6" holds half a
    // byte.
    const std::pair<const char*, RspUnasked> cases[] = {
        {"S05", RspUnasked::Stop},
        {"T05", RspUnasked::Stop},
        {"T02thread:01;", RspUnasked::Stop},
        {"T0505:00000000;0f:10010000;swbreak:;", RspUnasked::Stop},
        {"W00", RspUnasked::Exit},
        {"X09;process:1", RspUnasked::Exit},
        {"O68656c6c6f0a", RspUnasked::Output},
        {"OK", RspUnasked::None},
        {"E01", RspUnasked::None},
        {"", RspUnasked::None},
        {"S5", RspUnasked::None},
        {"S0501", RspUnasked::None},
        {"TracepointSource+;PacketSize=1000", RspUnasked::None},
        {"T05PacketSize=1000", RspUnasked::None},
        {"O6", RspUnasked::None},
        {"Wxyz", RspUnasked::None},
        {"PacketSize=1000;qXfer:features:read+", RspUnasked::None},
        {"0011223344556677", RspUnasked::None},
        {"xxxxxxxx", RspUnasked::None},
        {"l<?xml version=\"1.0\"?>", RspUnasked::None},
    };
    for (const auto& [packet, kind] : cases)
        EXPECT_EQ(traxo::RspUnaskedKind(packet), kind) << packet;
}
