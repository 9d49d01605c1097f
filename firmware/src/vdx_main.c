/* The real-time transfer test program: announces itself, writes 100
 * numbered lines through the up ring (waiting for the debugger whenever the
 * ring is full), then echoes whatever arrives in the down ring and keeps
 * the first bytes received in g_vdx_rx. */
#include "vdx.h"

#define VDX_LINES 100u

volatile uint32_t g_vdx_lines;    /* lines written so far */
volatile uint32_t g_vdx_rx_count; /* bytes received from the debugger */
volatile char g_vdx_rx[64];       /* the first of them */

static void write_line(uint32_t n)
{
    char line[10] = "line 000\n";
    line[5] = (char)('0' + n / 100u);
    line[6] = (char)('0' + (n / 10u) % 10u);
    line[7] = (char)('0' + n % 10u);
    vdx_write(line, 9u);
}

int main(void)
{
    vdx_init(1);
    vdx_write_text("VDX up\n");
    for (uint32_t i = 0; i < VDX_LINES; ++i) {
        write_line(i);
        g_vdx_lines = i + 1u;
    }
    for (;;) {
        char buf[16];
        const uint32_t n = vdx_read(buf, sizeof buf);
        for (uint32_t i = 0; i < n; ++i) {
            if (g_vdx_rx_count < sizeof g_vdx_rx)
                g_vdx_rx[g_vdx_rx_count] = buf[i];
            g_vdx_rx_count = g_vdx_rx_count + 1u;
        }
        if (n)
            vdx_write(buf, n);
    }
}
