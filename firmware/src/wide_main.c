/* Machine-generated shapes at scale: one function with 20,000 locals and one
 * structure with 20,000 members (as code generators emit them). The names
 * come from the preprocessor: wide_local<NNNNN> and m<NNNNN>, NNNNN from
 * 10000 to 29999 in declaration order. main() sets the first and the last
 * member and calls wide_locals once; nothing else runs. */
#include <stdint.h>

#define KEEP __attribute__((noipa, noinline))

#define WIDE_D10(M, p) M(p##0) M(p##1) M(p##2) M(p##3) M(p##4) M(p##5) M(p##6) M(p##7) M(p##8) M(p##9)
#define WIDE_D100(M, p)                                                                                        \
    WIDE_D10(M, p##0) WIDE_D10(M, p##1) WIDE_D10(M, p##2) WIDE_D10(M, p##3) WIDE_D10(M, p##4)                  \
    WIDE_D10(M, p##5) WIDE_D10(M, p##6) WIDE_D10(M, p##7) WIDE_D10(M, p##8) WIDE_D10(M, p##9)
#define WIDE_D1000(M, p)                                                                                       \
    WIDE_D100(M, p##0) WIDE_D100(M, p##1) WIDE_D100(M, p##2) WIDE_D100(M, p##3) WIDE_D100(M, p##4)             \
    WIDE_D100(M, p##5) WIDE_D100(M, p##6) WIDE_D100(M, p##7) WIDE_D100(M, p##8) WIDE_D100(M, p##9)
#define WIDE_D10000(M, p)                                                                                      \
    WIDE_D1000(M, p##0) WIDE_D1000(M, p##1) WIDE_D1000(M, p##2) WIDE_D1000(M, p##3) WIDE_D1000(M, p##4)        \
    WIDE_D1000(M, p##5) WIDE_D1000(M, p##6) WIDE_D1000(M, p##7) WIDE_D1000(M, p##8) WIDE_D1000(M, p##9)
#define WIDE_20000(M) WIDE_D10000(M, 1) WIDE_D10000(M, 2)

#define WIDE_MEMBER(n) uint8_t m##n;
struct wide_record {
    WIDE_20000(WIDE_MEMBER)
};

struct wide_record g_wide_record;
volatile uint32_t g_wide_sum;

/* Only the first and the last are set: code for every one would not fit
 * the flash. */
#define WIDE_LOCAL(n) volatile uint8_t wide_local##n __attribute__((unused));

KEEP void wide_locals(void)
{
    WIDE_20000(WIDE_LOCAL)
    wide_local10000 = 0x5A;
    wide_local29999 = 0xA5;
    g_wide_sum = wide_local10000 + wide_local29999;
}

int main(void)
{
    g_wide_record.m10000 = 1;
    g_wide_record.m29999 = 2;
    wide_locals();
    for (;;) {
    }
}
