#pragma once
// Names of DWARF attribute, form and operation codes, for error details.
#include "foundation/Types.h"

// 0 and the name, or -1 when the code has no name.
int _dwarf_attr_code_name(U32 code, const char** name);
int _dwarf_form_code_name(U32 code, const char** name);
int _dwarf_op_code_name(U32 code, const char** name);

// The name, else the code as hexadecimal text (shared buffer, see
// _dwarf_hex_text).
const char* _dwarf_attr_name_text(U32 code);
const char* _dwarf_form_name_text(U32 code);
