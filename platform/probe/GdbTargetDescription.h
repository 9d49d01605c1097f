#pragma once
// The target description a GDB server sends (qXfer:features:read): its
// architecture and registers in the server's numbering, with included
// documents read through a fetch function. Only what the client needs is
// read (architecture, features, registers, includes); the scanner is
// bounded in depth, documents and registers, and a malformed document is an
// error.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace traxo {

struct GdbRegister {
    std::string name;    // as the server names it, lower case
    std::string feature; // name of the enclosing feature
    unsigned bits = 0;
    unsigned number = 0; // the server's register number ('p'/'P')
};

struct GdbTargetDescription {
    std::string architecture;
    std::vector<GdbRegister> registers;
};

// Reads the text of an included document ("arm-m-profile.xml"); false with
// the reason in `error`.
using GdbFetchDocument = std::function<bool(const std::string& name, std::string& text, std::string& error)>;

// Parses the document `text` and everything it includes.
bool ParseGdbTargetDescription(std::string_view text, const GdbFetchDocument& fetch, GdbTargetDescription& out,
                               std::string& error);

} // namespace traxo
