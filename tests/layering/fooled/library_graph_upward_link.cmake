# The same tree with a window library linking the main window, a layer above
# it: the link itself is the fault, whatever it lets the files include.
include(${CMAKE_CURRENT_LIST_DIR}/library_graph.cmake)
set(LAYER_quelt_memoryviews_DEPS quelt_ui quelt_mainwindow)
