/* Names in pairs whose 32-bit string hashes are equal: "xA" and "wb" (and
 * anything that only adds the same prefix or suffix to both), "Ab" and
 * "BA". Each pair has a global, a function, a local and a structure tag,
 * so every name lookup can be shown to tell the twins apart. */

struct tw_Ab {
    int first;
};
struct tw_BA {
    int second;
    int third;
};

volatile int xA = 1;
volatile int wb = 2;
struct tw_Ab g_Ab = {3};
struct tw_BA g_BA = {4, 5};

int fn_xA(int v)
{
    volatile int lxA = v + xA;
    return lxA;
}

int fn_wb(int v)
{
    volatile int lwb = v + wb;
    return lwb;
}

int main(void)
{
    for (;;) {
        xA = fn_xA(g_Ab.first);
        wb = fn_wb(g_BA.second + g_BA.third);
    }
}
