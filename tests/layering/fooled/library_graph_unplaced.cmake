# The same tree with a library the layer order does not place.
include(${CMAKE_CURRENT_LIST_DIR}/library_graph.cmake)
list(APPEND LAYER_LIBRARIES quelt_extra)
set(LAYER_quelt_extra_FILES)
set(LAYER_quelt_extra_DEPS quelt_foundation)
