/* The few C library routines the compiler may call on its own (struct
 * copies and clears), since the firmware links no C library. Built with
 * -fno-tree-loop-distribute-patterns so the loops do not become calls to
 * themselves. */
#include <stddef.h>

void *memcpy(void *dst, const void *src, size_t n)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    while (n--)
        *d++ = *s++;
    return dst;
}

void *memset(void *dst, int c, size_t n)
{
    unsigned char *d = dst;
    while (n--)
        *d++ = (unsigned char)c;
    return dst;
}
