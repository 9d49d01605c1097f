/* Value-form program: values whose debug information takes forms beyond
 * plain places: rvalue references, floating values the compiler computes
 * from registers with typed operations, structures in pieces (computed,
 * dropped), a member beyond 64 KiB into its structure, and small integer
 * items next to each other for value edits. Shared by the C unit and the
 * C++ unit. */
#ifndef QUELT_VALUEFORMS_H
#define QUELT_VALUEFORMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t forms_filter(int32_t raw, int32_t gain);
int32_t forms_pieces(int32_t k);
int32_t forms_far(void);
int32_t forms_edit_step(int32_t n);
void forms_enable_fpu(void);

#ifdef __cplusplus
}
#endif

#endif
