# The same tree with a header of the two-library target folder left out of
# both lists: the check cannot tell whose it is.
include(${CMAKE_CURRENT_LIST_DIR}/library_graph.cmake)
set(LAYER_quelt_target_FILES target/CDevice.cpp)
