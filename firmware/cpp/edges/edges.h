/* Edge-value program: bit-fields of packed structures that cross their
 * storage unit, names shadowed in nested blocks, floating values at their
 * edges, enumerations of one and eight bytes, arrays of arrays, a flexible
 * array member and a typedef of an unnamed enumeration. Shared by the C
 * unit and the C++ unit. */
#ifndef QUELT_EDGES_H
#define QUELT_EDGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t edges_c_step(int32_t n);
int32_t edges_shadow(int32_t v);
int32_t edges_pieces(int32_t x);
int32_t edges_through(int32_t x);
void edges_enable_fpu(void);

#ifdef __cplusplus
}
#endif

#endif
