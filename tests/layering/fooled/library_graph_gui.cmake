# The same tree with the ELF and DWARF readers linking Qt's graphics module,
# and the module's headers named (as quelt_write_library_graph names them),
# so that the includes of them below its lowest layer (target) are found; the
# device session links and includes them freely.
include(${CMAKE_CURRENT_LIST_DIR}/library_graph.cmake)
set(LAYER_quelt_debuginfo_QT Core Gui)
set(LAYER_quelt_target_QT Core Gui)
set(LAYER_QT_GUI_HEADERS QColor QImage QtGui qcolor.h qimage.h)
