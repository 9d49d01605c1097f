/*
 * Turns the XML target description of a GDB server into an architecture name and a list of
 * registers, with a small scanner that knows only the tags it needs. A walker goes through the
 * text tag by tag, acts on architecture, feature, reg and include tags and passes over the others.
 * An include is fetched through the caller's callback and walked at once by recursion, so its
 * registers land where the include stands. The output, the running register number and the include
 * count are shared by the whole walk, while the current feature belongs to one document. The first
 * error ends the walk at every level.
 */
#include "platform/probe/GdbTargetDescription.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace traxo {

namespace {

// The document handed in has depth 0, so includes may nest four deep and a fifth level fails. This
// also ends a document that includes itself.
constexpr int kMaxDepth = 4;
constexpr int kMaxDocuments = 32;
constexpr std::size_t kMaxRegisters = 2048;
constexpr unsigned kMaxRegisterBits = 1024;
constexpr unsigned kMaxRegisterNumber = 65535;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes in one pass and never looks at its own output again: "&amp;lt;" gives "&lt;", not "<".
// An ampersand that starts none of the five entities, numeric references included, is copied as it
// stands.
std::string DecodeEntities(std::string_view s)
{
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&') {
            for (const auto& [text, c] : kEntities) {
                if (s.substr(i, text.size()) == text) {
                    out += c;
                    i += text.size();
                    done = true;
                    break;
                }
            }
        }
        if (!done)
            out += s[i++];
    }
    return out;
}

// Takes digits only, with no sign or blank. Nine digits at most keep the sum below 1000000000, so
// it cannot overflow a 32-bit unsigned before the limit is checked. After a false return, `value`
// may already have been changed.
bool ParseDecimal(const std::string& text, unsigned limit, unsigned& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= limit;
}

// Tag and attribute names are held in lower case; attribute values keep their case and have their
// entities decoded.
struct Tag {
    std::string name;
    std::map<std::string, std::string> attributes;
    bool closing = false;
    bool selfClosing = false;
};

class Walker {
public:
    Walker(const GdbFetchDocument& fetch, GdbTargetDescription& out)
        : m_fetch(fetch)
        , m_out(out)
    {
    }

    bool Document(std::string_view text, int depth, std::string& error)
    {
        if (depth > kMaxDepth) {
            error = "target description includes nest too deep";
            return false;
        }
        std::size_t pos = 0;
        std::string feature;
        while ((pos = text.find('<', pos)) != std::string_view::npos) {
            // Must be tested before the "<!" case below: a comment may contain ">", as in "<!-- a
            // > b -->", and would end too early there.
            if (text.substr(pos, 4) == "<!--") {
                const std::size_t end = text.find("-->", pos + 4);
                if (end == std::string_view::npos)
                    return Fail("unterminated comment", error);
                pos = end + 3;
                continue;
            }
            if (text.substr(pos, 2) == "<?" || text.substr(pos, 2) == "<!") {
                const std::size_t end = text.find('>', pos);
                if (end == std::string_view::npos)
                    return Fail("unterminated declaration", error);
                pos = end + 1;
                continue;
            }
            Tag tag;
            std::size_t end = 0;
            if (!ReadTag(text, pos, tag, end, error))
                return false;
            // Going on behind the whole tag keeps a "<" inside a quoted value from being taken for
            // a new tag.
            pos = end;
            if (tag.closing) {
                if (tag.name == "feature")
                    feature.clear();
                continue;
            }
            // The name is the text up to the next "<", with all white space removed. `pos` stays
            // on that "<" so that the loop reads the closing tag itself. If several are given, the
            // last one wins.
            if (tag.name == "architecture" && !tag.selfClosing) {
                const std::size_t close = text.find('<', pos);
                if (close == std::string_view::npos)
                    return Fail("unterminated architecture", error);
                std::string arch = DecodeEntities(text.substr(pos, close - pos));
                arch.erase(std::remove_if(arch.begin(), arch.end(), [](char c) { return IsSpace(c); }), arch.end());
                m_out.architecture = Lower(arch);
                pos = close;
            } else if (tag.name == "feature") {
                feature = tag.attributes["name"];
            } else if (tag.name == "reg") {
                if (!Register(tag, feature, error))
                    return false;
            } else if (tag.name == "xi:include") {
                const std::string href = tag.attributes["href"];
                if (href.empty())
                    return Fail("include without a document name", error);
                // The depth limit alone would not stop a document with a great many includes side
                // by side, so this count runs over the whole walk.
                if (++m_documents > kMaxDocuments)
                    return Fail("too many included documents", error);
                std::string included;
                if (!m_fetch || !m_fetch(href, included, error))
                    return false;
                if (!Document(included, depth + 1, error))
                    return false;
            }
        }
        return true;
    }

private:
    static bool Fail(const char* what, std::string& error)
    {
        error = std::string("malformed target description: ") + what;
        return false;
    }

    // Reads the tag that starts at `pos` and sets `end` just behind its ">". Values are searched
    // for their own closing quote, single or double, so ">" and "/" may occur inside them. A
    // repeated attribute keeps its last value.
    static bool ReadTag(std::string_view text, std::size_t pos, Tag& tag, std::size_t& end, std::string& error)
    {
        std::size_t i = pos + 1;
        if (i < text.size() && text[i] == '/') {
            tag.closing = true;
            ++i;
        }
        const std::size_t nameStart = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '/')
            ++i;
        if (i == nameStart || i >= text.size())
            return Fail("bad tag", error);
        tag.name = Lower(text.substr(nameStart, i - nameStart));
        for (;;) {
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            if (i >= text.size())
                return Fail("unterminated tag", error);
            if (text[i] == '>') {
                end = i + 1;
                return true;
            }
            if (text[i] == '/') {
                if (i + 1 >= text.size() || text[i + 1] != '>')
                    return Fail("bad tag end", error);
                tag.selfClosing = true;
                end = i + 2;
                return true;
            }
            const std::size_t keyStart = i;
            while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '/')
                ++i;
            const std::string key = Lower(text.substr(keyStart, i - keyStart));
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            if (key.empty() || i >= text.size() || text[i] != '=')
                return Fail("attribute without a value", error);
            ++i;
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
                return Fail("unquoted attribute", error);
            const char quote = text[i++];
            const std::size_t close = text.find(quote, i);
            if (close == std::string_view::npos)
                return Fail("unterminated attribute", error);
            tag.attributes[key] = DecodeEntities(text.substr(i, close - i));
            i = close + 1;
        }
    }

    bool Register(Tag& tag, const std::string& feature, std::string& error)
    {
        GdbRegister reg;
        // A missing attribute reads as an empty string here, which the checks on name and size
        // then reject.
        reg.name = Lower(tag.attributes["name"]);
        reg.feature = feature;
        if (reg.name.empty())
            return Fail("register without a name", error);
        if (!ParseDecimal(tag.attributes["bitsize"], kMaxRegisterBits, reg.bits) || reg.bits == 0)
            return Fail("register without a valid size", error);
        // Looked up with find because absent and empty differ: without regnum the register takes
        // the running number, while an empty regnum is an error.
        const auto number = tag.attributes.find("regnum");
        if (number != tag.attributes.end()) {
            if (!ParseDecimal(number->second, kMaxRegisterNumber, reg.number))
                return Fail("bad register number", error);
        } else {
            reg.number = m_next;
        }
        if (m_out.registers.size() >= kMaxRegisters)
            return Fail("too many registers", error);
        // Numbering goes on from the last register, explicit or not: after regnum="25" a register
        // without one gets 26, even across an include.
        m_next = reg.number + 1;
        m_out.registers.push_back(std::move(reg));
        return true;
    }

    const GdbFetchDocument& m_fetch;
    GdbTargetDescription& m_out;
    unsigned m_next = 0;
    int m_documents = 0;
};

} // namespace

// Clears `out` first. On failure it holds whatever was read before the error, so use it only after
// a true return.
bool ParseGdbTargetDescription(std::string_view text, const GdbFetchDocument& fetch, GdbTargetDescription& out,
                               std::string& error)
{
    out = GdbTargetDescription{};
    Walker walker(fetch, out);
    return walker.Document(text, 0, error);
}

} // namespace traxo
