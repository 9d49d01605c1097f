/*
 * A core support plug-in that does what the test in charge tells it: which
 * static description it reports, what Init and Reconfigure answer, and the
 * size of every instruction. Built twice: whole, and without its
 * CORE_PLUGIN_GetName export (TESTCORE_NO_GETNAME). The TESTCORE_* knobs are
 * reached by the test through its own handle on the library, which keeps the
 * library (and so the knobs) loaded while the host binds and frees it.
 */
#include "platform/core/CorePluginApi.h"

#include <string.h>

#define TESTCORE_EXPORT __attribute__((visibility("default")))

static CoreStaticInfo g_info;
static int g_infoSet = 0;
static int g_initAnswer = 0;
static int g_reconfigureAnswer = 0;
static uint32_t g_instSize = 2;
static int g_initCalls = 0;
static int g_reconfigureCalls = 0;

static void DefaultInfo(CoreStaticInfo* info)
{
    memset(info, 0, sizeof(*info));
    info->DefaultPointerSize = 4;
    info->AddressSize = 4;
    info->RegCount = 17;
    info->RegSize = 4;
    info->PCRegSize = 4;
    info->SPRegSize = 4;
    info->InstAlignment = 2;
    info->MinInstLength = 2;
    info->MaxInstLength = 4;
    info->MaxMnemonicLength = 8;
    info->MaxProbeRegIndex = 16;
    info->MaxUnwindRegIndex = 15;
    info->SPRegIndex = 13;
    info->PCRegIndex = 15;
}

TESTCORE_EXPORT void TESTCORE_DefaultStaticInfo(CoreStaticInfo* info)
{
    DefaultInfo(info);
}

TESTCORE_EXPORT void TESTCORE_SetStaticInfo(const CoreStaticInfo* info)
{
    if (info) {
        g_info = *info;
        g_infoSet = 1;
    } else {
        g_infoSet = 0;
    }
}

TESTCORE_EXPORT void TESTCORE_SetAnswers(int init, int reconfigure, uint32_t instSize)
{
    g_initAnswer = init;
    g_reconfigureAnswer = reconfigure;
    g_instSize = instSize;
}

TESTCORE_EXPORT int TESTCORE_InitCalls(void)
{
    return g_initCalls;
}

TESTCORE_EXPORT int TESTCORE_ReconfigureCalls(void)
{
    return g_reconfigureCalls;
}

static int Init(const CoreConfig* config)
{
    (void)config;
    ++g_initCalls;
    return g_initAnswer;
}

static int Reconfigure(const CoreConfig* config)
{
    (void)config;
    ++g_reconfigureCalls;
    return g_reconfigureAnswer;
}

static int GetStaticCoreInfo(CoreStaticInfo* info, uint32_t size)
{
    if (!info || size < sizeof(CoreStaticInfo))
        return -1;
    if (g_infoSet)
        *info = g_info;
    else
        DefaultInfo(info);
    return 0;
}

static int GetProbeRegIndex(uint32_t reg)
{
    return reg < 17 ? (int)reg : -1;
}

/* Every address holds an instruction of the set size; 0 means none. */
static int AnalyzeInst(uint32_t mode, uint64_t address, INST_INFO* info)
{
    (void)address;
    memset(info, 0, sizeof(*info));
    info->Mode = mode;
    if (g_instSize == 0)
        return CORE_INST_NOT_DECODABLE;
    info->Size = g_instSize;
    return CORE_INST_DECODED;
}

TESTCORE_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, uint32_t size, uint32_t coreId)
{
    (void)coreId;
    if (!api || size < sizeof(CORE_PLUGIN_API))
        return -1;
    memset(api, 0, sizeof(*api));
    api->Init = Init;
    api->Reconfigure = Reconfigure;
    api->GetStaticCoreInfo = GetStaticCoreInfo;
    api->GetProbeRegIndex = GetProbeRegIndex;
    api->AnalyzeInst = AnalyzeInst;
    return 0;
}

TESTCORE_EXPORT int CORE_PLUGIN_SetAPI(const CORE_PLUGIN_HOST_API* host, uint32_t size)
{
    return host && size >= sizeof(CORE_PLUGIN_HOST_API) ? 0 : -1;
}

TESTCORE_EXPORT uint32_t CORE_PLUGIN_GetVersion(void)
{
    return 1;
}

#ifndef TESTCORE_NO_GETNAME
TESTCORE_EXPORT const char* CORE_PLUGIN_GetName(void)
{
    return "Quelt test core";
}
#endif
