# Shared build helpers.

# Headers every Qt-using target precompiles: the Qt classes nearly every file
# uses, not whole modules (a module-wide header makes each precompiled header
# hundreds of megabytes, and loading it dominates every compile).
set(QUELT_PCH_HEADERS
  <QString>
  <QByteArray>
  <QList>
  <QStringList>
  <QHash>
  <QMap>
  <QObject>
  <QVariant>
  <vector>
  <string>
  <map>
  <memory>
  <algorithm>
  <cstdint>
  <cstring>
)

# quelt_subsystem(<name> [DEPS <targets...>] [QT <components...>])
# One static library per subsystem folder, made of every .cpp in that folder
# (not its sub-folders). Include paths are the project root, so code names
# headers by their folder: #include "foundation/Format.h".
function(quelt_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;QT" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set(qtlibs Qt6::Core)
  foreach(c IN LISTS ARG_QT)
    list(APPEND qtlibs Qt6::${c})
  endforeach()
  target_link_libraries(${name} PUBLIC ${qtlibs} ${ARG_DEPS} Threads::Threads)
  target_precompile_headers(${name} PRIVATE ${QUELT_PCH_HEADERS})
  set_property(GLOBAL APPEND PROPERTY QUELT_LIBS ${name})
endfunction()

# quelt_test_folder(<name> DEPS <targets...>)
# One GoogleTest executable per test folder, made of every *.cpp in it; each
# test case is its own CTest entry.
function(quelt_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE quelt_test_support ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE ${QUELT_PCH_HEADERS} <gtest/gtest.h>)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
