#pragma once
// One hand-made DWARF 4 compilation unit for the fuzz targets that mutate a
// single debug section: the unit names the section the target feeds
// (line program, macro records, location lists) and carries fuzzed location
// expressions, so the reader's own open path reaches them.
//
// Unit: a base type "int", a global with an expression location, a global
// with a location list, and a function at [kFuzzFuncLow, +kFuzzFuncSize)
// with a frame base expression, one local with an expression location and
// one with a location list. The unit covers [0, kFuzzUnitSize).
#include <cstdint>
#include <string>

constexpr uint32_t kFuzzUnitSize = 0x1000;
constexpr uint32_t kFuzzFuncLow = 0x100;
constexpr uint32_t kFuzzFuncSize = 0x100;
constexpr uint32_t kFuzzGlobalAddr = 0x20000000;

struct FuzzUnitSpec {
    bool lineProgram = false;  // DW_AT_stmt_list 0
    bool gnuMacros = false;    // DW_AT_GNU_macros 0 (.debug_macro)
    bool macroInfo = false;    // DW_AT_macro_info 0 (.debug_macinfo)
    std::string globalExpr;    // empty: DW_OP_addr kFuzzGlobalAddr
    std::string localExpr;     // empty: DW_OP_fbreg -8
    std::string frameBase;     // empty: DW_OP_call_frame_cfa
    bool locationLists = false; // the list variables (location list at 0)
};

struct FuzzUnit {
    std::string info;
    std::string abbrev;
};

namespace fuzz_unit_detail {
inline void uleb(std::string& out, uint64_t v)
{
    do {
        uint8_t b = v & 0x7F;
        v >>= 7;
        if (v)
            b |= 0x80;
        out.push_back(char(b));
    } while (v);
}
inline void u32(std::string& out, uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        out.push_back(char((v >> (8 * b)) & 0xFF));
}
inline void cstr(std::string& out, const char* s)
{
    out += s;
    out.push_back('\0');
}
inline void exprloc(std::string& out, const std::string& expr)
{
    uleb(out, expr.size());
    out += expr;
}
} // namespace fuzz_unit_detail

inline FuzzUnit BuildFuzzUnit(const FuzzUnitSpec& spec)
{
    using namespace fuzz_unit_detail;
    enum : uint32_t {
        FORM_addr = 0x01, FORM_data4 = 0x06, FORM_string = 0x08, FORM_data1 = 0x0b, FORM_ref4 = 0x13,
        FORM_sec_offset = 0x17, FORM_exprloc = 0x18, FORM_flag_present = 0x19,
    };
    FuzzUnit u;
    std::string& a = u.abbrev;
    auto attr = [&](uint32_t at, uint32_t form) {
        uleb(a, at);
        uleb(a, form);
    };
    auto begin = [&](uint32_t code, uint32_t tag, bool children) {
        uleb(a, code);
        uleb(a, tag);
        a.push_back(children ? 1 : 0);
    };
    auto end = [&] { a.append(2, '\0'); };
    begin(1, 0x11, true); // compile unit
    attr(0x03, FORM_string);
    attr(0x1b, FORM_string);
    attr(0x13, FORM_data1);
    attr(0x11, FORM_addr);
    attr(0x12, FORM_data4);
    if (spec.lineProgram)
        attr(0x10, FORM_sec_offset);
    if (spec.gnuMacros)
        attr(0x2119, FORM_sec_offset);
    if (spec.macroInfo)
        attr(0x43, FORM_sec_offset);
    end();
    begin(2, 0x24, false); // base type
    attr(0x03, FORM_string);
    attr(0x3e, FORM_data1);
    attr(0x0b, FORM_data1);
    end();
    begin(3, 0x34, false); // variable, expression
    attr(0x03, FORM_string);
    attr(0x49, FORM_ref4);
    attr(0x3f, FORM_flag_present);
    attr(0x02, FORM_exprloc);
    end();
    begin(4, 0x34, false); // variable, location list
    attr(0x03, FORM_string);
    attr(0x49, FORM_ref4);
    attr(0x3f, FORM_flag_present);
    attr(0x02, FORM_sec_offset);
    end();
    begin(5, 0x2e, true); // function
    attr(0x03, FORM_string);
    attr(0x11, FORM_addr);
    attr(0x12, FORM_data4);
    attr(0x40, FORM_exprloc);
    attr(0x3f, FORM_flag_present);
    end();
    begin(6, 0x34, false); // local, expression
    attr(0x03, FORM_string);
    attr(0x49, FORM_ref4);
    attr(0x02, FORM_exprloc);
    end();
    begin(7, 0x34, false); // local, location list
    attr(0x03, FORM_string);
    attr(0x49, FORM_ref4);
    attr(0x02, FORM_sec_offset);
    end();
    a.push_back('\0');

    std::string d; // entries, from unit offset 11
    uleb(d, 1);
    cstr(d, "fuzz.c");
    cstr(d, "/fuzz");
    d.push_back(0x0c); // C99
    u32(d, 0);
    u32(d, kFuzzUnitSize);
    if (spec.lineProgram)
        u32(d, 0);
    if (spec.gnuMacros)
        u32(d, 0);
    if (spec.macroInfo)
        u32(d, 0);
    const uint32_t intOffset = uint32_t(11 + d.size());
    uleb(d, 2);
    cstr(d, "int");
    d.push_back(0x05);
    d.push_back(0x04);
    std::string globalExpr = spec.globalExpr;
    if (globalExpr.empty()) {
        globalExpr.push_back(0x03);
        u32(globalExpr, kFuzzGlobalAddr);
    }
    uleb(d, 3);
    cstr(d, "g_expr");
    u32(d, intOffset);
    exprloc(d, globalExpr);
    if (spec.locationLists) {
        uleb(d, 4);
        cstr(d, "g_list");
        u32(d, intOffset);
        u32(d, 0);
    }
    uleb(d, 5);
    cstr(d, "fuzz_func");
    u32(d, kFuzzFuncLow);
    u32(d, kFuzzFuncSize);
    exprloc(d, spec.frameBase.empty() ? std::string(1, char(0x9c)) : spec.frameBase);
    uleb(d, 6);
    cstr(d, "l_expr");
    u32(d, intOffset);
    exprloc(d, spec.localExpr.empty() ? std::string("\x91\x78", 2) : spec.localExpr);
    if (spec.locationLists) {
        uleb(d, 7);
        cstr(d, "l_list");
        u32(d, intOffset);
        u32(d, 0);
    }
    d.push_back('\0'); // end of the function's children
    d.push_back('\0'); // end of the unit's children

    std::string& i = u.info;
    u32(i, uint32_t(7 + d.size()));
    i.push_back(4);
    i.push_back(0);
    u32(i, 0);
    i.push_back(4);
    i += d;
    return u;
}
