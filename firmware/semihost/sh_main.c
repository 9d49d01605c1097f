/* Semihosting test program: console output, a file written and a file read
 * on the host, the host's time, a refused path and the exit code. The same
 * source runs on Cortex-M (newlib's rdimon) and on RV32 (picolibc). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef SH_NEWLIB
extern void initialise_monitor_handles(void);
/* The C library's start-up and exit hooks; the start-up code is ours. */
void _init(void) {}
void _fini(void) {}
#endif

volatile long g_sh_time;
volatile int g_sh_read_count = -1;
volatile int g_sh_escape_refused = -1;
char g_sh_read_text[64];

static const unsigned char k_out_bytes[] = {'Q', 'u', 'e', 'l', 't', 0, 1, 2, 0xFE, 0xFF, '\n', 'e', 'n', 'd'};

int main(void)
{
#ifdef SH_NEWLIB
    initialise_monitor_handles();
#endif
    printf("Semihosting test: %d %s 0x%x\n", 42, "words", 0xBEEFu);
    printf("Second line\n");

    FILE *out = fopen("sh_out.bin", "wb");
    if (out) {
        fwrite(k_out_bytes, 1, sizeof k_out_bytes, out);
        fclose(out);
        printf("wrote %u bytes\n", (unsigned)sizeof k_out_bytes);
    } else {
        printf("could not write sh_out.bin\n");
    }

    FILE *in = fopen("sh_in.txt", "rb");
    if (in) {
        g_sh_read_count = (int)fread(g_sh_read_text, 1, sizeof g_sh_read_text - 1, in);
        fclose(in);
        printf("read: %s\n", g_sh_read_text);
    } else {
        printf("could not read sh_in.txt\n");
    }

    FILE *escape = fopen("../sh_escape.txt", "w");
    g_sh_escape_refused = escape == NULL;
    if (escape)
        fclose(escape);

    g_sh_time = (long)time(NULL);
    printf("done\n");
    fflush(stdout);
    exit(3);
}
