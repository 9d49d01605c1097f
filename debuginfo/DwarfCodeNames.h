#pragma once
// Names of DWARF attribute, form and operation codes, for error details.
#include "foundation/Types.h"

namespace dwarf {
// 0 and the name, or -1 when the code has no name.
int attr_code_name(U32 code, const char** name);
int form_code_name(U32 code, const char** name);
int op_code_name(U32 code, const char** name);

// The name, else the code as hexadecimal text (shared buffer, see
// dwarf::hex_text).
const char* attr_name_text(U32 code);
const char* form_name_text(U32 code);
} // namespace dwarf
