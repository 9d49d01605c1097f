// The context the program's windows and commands evaluate in.
#include "symbols/ExpressionContext.h"

#include "target/CDevice.h"

ExpressionContext ExpressionContext::Current(const CSrcLoc& location)
{
    ExpressionContext context;
    context.location = location;
    context.device = CDevice::Current();
    return context;
}
