/* Object-like macros that name each other, as the expression evaluator
 * expands them: MACRO_NEST_<n> is (MACRO_NEST_<n-1> + 1) down to
 * MACRO_NEST_0, 1, for n up to 5,000, and MACRO_FAN_<n> names
 * MACRO_FAN_<n-1> twice, so it is 2^n, for n up to 40. The firmware's
 * CMakeLists.txt writes them into macro_nest.h; -g3 keeps them in
 * .debug_macro. main() only loops. */
#include "macro_nest.h"

volatile unsigned g_macro_nest_check = MACRO_NEST_3 + MACRO_FAN_3;

int main(void)
{
    for (;;)
        g_macro_nest_check++;
}
