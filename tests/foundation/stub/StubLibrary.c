/* A library with one of the core plug-in exports, to look up present and
   missing entry points. */
__attribute__((visibility("default"))) int CORE_PLUGIN_GetVersion(void)
{
    return 1;
}
