# The layer order of the small tree: every link of its graph points down it.
set(QUELT_LAYERS foundation debuginfo target ui windows mainwindow session)
set(QUELT_LAYER_foundation quelt_foundation)
set(QUELT_LAYER_debuginfo quelt_debuginfo)
set(QUELT_LAYER_target quelt_coremodule quelt_target)
set(QUELT_LAYER_ui quelt_ui)
set(QUELT_LAYER_windows quelt_memoryviews)
set(QUELT_LAYER_mainwindow quelt_mainwindow)
set(QUELT_LAYER_session quelt_session)
