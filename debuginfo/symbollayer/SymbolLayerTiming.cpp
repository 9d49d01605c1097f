// The build time text.
#include "debuginfo/symbollayer/SymbolLayerTiming.h"

#include "foundation/PrintfEngine.h"

QString FormatBuildTime(std::int64_t nanoseconds)
{
    if (nanoseconds < 0)
        nanoseconds = 0;
    const std::int64_t microseconds = nanoseconds / 1000;
    // Wide enough for any millisecond count a build can take.
    char buffer[32];
    FormatMessage(buffer, sizeof buffer, "%lld:%03d ms", static_cast<long long>(microseconds / 1000),
                  static_cast<int>(microseconds % 1000));
    return QString::fromLatin1(buffer);
}
