# The same tree with a window library in a folder of the framework's layer.
include(${CMAKE_CURRENT_LIST_DIR}/library_graph.cmake)
set(LAYER_quelt_memoryviews_DIR "ui/memory")
