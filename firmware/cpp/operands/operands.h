/* Operand-check program: values whose reading depends on the type rules
 * of C (signedness of one-byte types and small enumerations, pointer
 * scaling, the usual arithmetic conversions) and of C++ (references,
 * second and virtual bases, scoped enumerations). Shared by the C unit
 * and the C++ unit. */
#ifndef QUELT_OPERANDS_H
#define QUELT_OPERANDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t operands_c_step(int32_t n);

#ifdef __cplusplus
}
#endif

#endif
