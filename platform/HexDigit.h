#pragma once
// The value of one hexadecimal digit character, or -1 for any other. It sits
// at the bottom of the layers, free of Qt and of the project's libraries, so
// the probe library and the core support plug-ins (which link neither) read
// digits the same way as everything above them.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
