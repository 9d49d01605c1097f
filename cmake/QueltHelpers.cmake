# Shared build helpers.

# The one precompiled header of the libraries whose files mostly use Qt's
# object and container classes: the Qt and standard headers most of their
# files include, not whole modules. With debug information it is well over
# 100 MB, and loading it costs a compile one to four seconds of CPU under
# load: a file that includes only a little of it (most of the ELF and DWARF
# readers, much of foundation) or the test framework (whose own header
# dominates) compiles faster without it, so those libraries (NO_PCH) and the
# test folders do not use it. Headers a third of the files use or fewer
# (QMap, QVariant, <map>) stay out.
set(QUELT_PCH_HEADERS
  <QString>
  <QByteArray>
  <QList>
  <QStringList>
  <QHash>
  <QObject>
  <vector>
  <string>
  <memory>
  <algorithm>
  <functional>
  <atomic>
  <cstdint>
  <cstring>
)

# It is built once, by a library of its own, and the others reuse it
# (REUSE_FROM) instead of each building its own copy. A precompiled header is
# only taken by compiles with the same code-model flags, so everything that
# uses it compiles position-independent code the same way (-fPIC; executables
# as well, which link as PIE all the same). -Winvalid-pch (which CMake adds)
# reports a compile that could not take it.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/quelt_pch.cpp
  CONTENT "// Builds the shared precompiled header.\n")
add_library(quelt_pch STATIC ${PROJECT_BINARY_DIR}/quelt_pch.cpp)
target_link_libraries(quelt_pch PRIVATE Qt6::Core)
set_target_properties(quelt_pch PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
target_precompile_headers(quelt_pch PRIVATE ${QUELT_PCH_HEADERS})

# quelt_use_pch(<target>): the target's C++ files use the shared header.
function(quelt_use_pch target)
  target_precompile_headers(${target} REUSE_FROM quelt_pch)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fPIC>)
  endif()
endfunction()

# quelt_subsystem(<name> [NO_PCH] [UNITY] [FILES <patterns...>] [EXCLUDE <patterns...>]
#                 [DEPS <targets...>] [QT <components...>])
# One static library per subsystem folder, made of every .cpp in that folder
# (not its sub-folders). Include paths are the project root, so code names
# headers by their folder: #include "foundation/Format.h".
# A folder that holds two layers builds two libraries: FILES names the
# sources and headers (glob patterns relative to the folder) of one, EXCLUDE
# leaves them out of the other. NO_PCH: the library does without the shared
# precompiled header. UNITY: the library compiles several files at a time (see
# quelt_unity); a file whose local names clash with another's is marked
# SKIP_UNITY_BUILD_INCLUSION in the folder's CMakeLists.txt.
function(quelt_subsystem name)
  cmake_parse_arguments(ARG "NO_PCH;UNITY" "" "DEPS;QT;FILES;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND ${dir}/ OUTPUT_VARIABLE patterns)
    file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
    set(hdrs)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    file(GLOB hdrs CONFIGURE_DEPENDS ${dir}/*.h)
  endif()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    file(GLOB excluded CONFIGURE_DEPENDS ${dir}/${pattern})
    if(excluded)
      list(REMOVE_ITEM srcs ${excluded})
      list(REMOVE_ITEM hdrs ${excluded})
    endif()
  endforeach()
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set(qtlibs Qt6::Core)
  foreach(c IN LISTS ARG_QT)
    list(APPEND qtlibs Qt6::${c})
  endforeach()
  target_link_libraries(${name} PUBLIC ${qtlibs} ${ARG_DEPS} Threads::Threads)
  if(NOT ARG_NO_PCH)
    quelt_use_pch(${name})
  endif()
  if(ARG_UNITY)
    quelt_unity(${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUELT_LIBS ${name})
endfunction()

# quelt_unity(<target>): the target compiles its files several at a time
# (QUELT_UNITY_BUILD), which saves parsing the same headers again for each
# file. The files of a batch share one translation unit, so names local to a
# file (anonymous namespace, static) must differ between the files of a
# folder. GCC's -Wsubobject-linkage takes every file of a batch for a header
# and would warn about each fixture in an anonymous namespace.
# QUELT_UNITY_BATCH_SIZE 0 puts each target's files into one compile, which
# shows every clash of local names in a folder at once, whichever files a
# batch happens to hold.
# CI builds once from scratch on few processors, where parsing the same
# headers fewer times matters more than how much one edit recompiles: there a
# batch is sixteen files (a test folder's compile CPU falls by about a quarter
# against eight).
if("$ENV{CI}" STREQUAL "true")
  set(unity_batch_default 16)
else()
  set(unity_batch_default 8)
endif()
set(QUELT_UNITY_BATCH_SIZE ${unity_batch_default} CACHE STRING "Files per unity compile (0: all of a target's)")
function(quelt_unity target)
  if(QUELT_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUELT_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

# quelt_tsan_qt_sync(<executable>): in a thread-sanitizer build, the
# executable defines the Qt functions through which QtGui's painting hands
# work to Qt's thread pool, so that the sanitizer sees those hand-overs
# (tests/support/QtThreadSanitizerSync.cpp says how). Every test executable,
# every fuzz replay on the program's libraries, and every widget program the
# tests start, calls this.
# What the thread sanitizer is told in the test runs: the suppressions of
# Qt's own hand-overs (several match only the earlier access's stack, so
# the longest history keeps that stack). The test executables give it
# themselves (tests/support/TestMain.cpp), the fuzz replays through CTest.
set(QUELT_TSAN_TEST_OPTIONS
  "suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan.supp:second_deadlock_stack=1:history_size=7")

function(quelt_tsan_qt_sync target)
  if(QUELT_TSAN)
    set(sync_source ${PROJECT_SOURCE_DIR}/tests/support/QtThreadSanitizerSync.cpp)
    target_sources(${target} PRIVATE ${sync_source})
    set_source_files_properties(${sync_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
    target_link_libraries(${target} PRIVATE Qt6::Core ${CMAKE_DL_LIBS})
  endif()
endfunction()

# quelt_test_folder(<name> DEPS <targets...> [EACH_TEST <suites...>])
# One GoogleTest executable per test folder, made of every *.cpp in it
# (a unity build). Each test suite is one CTest entry, named after the suite
# (ctest -R <Suite>), found after the build by QueltTestSuites.cmake; the
# suites named in EACH_TEST (every test of them long) give one entry per
# test instead (<Suite>.<Test>). To run one test, start the executable with
# --gtest_filter=<Suite>.<Test>.
set(QUELT_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QueltTestSuites.cmake)
function(quelt_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;EACH_TEST" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE quelt_test_support ${ARG_DEPS})
  quelt_tsan_qt_sync(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  quelt_unity(${name})
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  list(JOIN ARG_EACH_TEST "," each_test)
  # The sanitizers make the widget suites several times slower (ActionTable,
  # about 75 s plain, needs over five minutes under ASan on a busy machine):
  # their builds give each test four times the time instead.
  set(test_timeout 300)
  if(QUELT_SANITIZE OR QUELT_TSAN)
    set(test_timeout 1200)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS ${tests_file}
    COMMAND ${CMAKE_COMMAND}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
      -D CTEST_FILE=${tests_file}
      -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
      -D TIMEOUT=${test_timeout}
      -D ENVIRONMENT=QT_QPA_PLATFORM=offscreen
      -D DISCOVERY_TIMEOUT=60
      -D "EACH_TEST=${each_test}"
      -P ${QUELT_TEST_SUITES_SCRIPT}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${tests_file}\")\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# moc reads every header a header includes, to learn which classes derive
# from QObject (a signal's QAction* argument is registered only when moc has
# seen QAction). The C and C++ standard headers in the compiler's own include
# folders hold no such class, yet reading them is about half of each moc run
# (0.7 of 1.5 s a header): the targets' moc runs through a script that leaves
# those folders out. Its code is byte-identical to a plain run's for every
# header of the tree.
set(QUELT_MOC)
if(TARGET Qt6::moc)
  foreach(prop IN ITEMS IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_NONE)
    get_target_property(location Qt6::moc ${prop})
    if(location)
      set(QUELT_MOC ${location})
      break()
    endif()
  endforeach()
endif()
set(QUELT_MOC_DROPPED_PATTERN)
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(QUELT_MOC_DROPPED_PATTERN)
    string(APPEND QUELT_MOC_DROPPED_PATTERN "|")
  endif()
  string(APPEND QUELT_MOC_DROPPED_PATTERN "\"${dir}\"")
endforeach()
set(QUELT_MOC_WRAPPER ${PROJECT_BINARY_DIR}/moc-without-compiler-includes)
if(QUELT_MOC AND QUELT_MOC_DROPPED_PATTERN)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/MocWithoutCompilerIncludes.sh.in ${QUELT_MOC_WRAPPER}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
else()
  set(QUELT_MOC_WRAPPER)
endif()

# quelt_moc_in_unity_batch(<target>): a unity target compiles the moc code
# AUTOMOC gathers in mocs_compilation.cpp as part of its last batch, instead
# of as a file of its own that parses the target's headers, Qt's and (for
# most libraries) the precompiled header once more: one compile fewer per
# target. Each class's moc code has names of its own, as it has in
# mocs_compilation.cpp, where every header's moc code already shares one
# translation unit.
function(quelt_moc_in_unity_batch target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(moc_file ${binary_dir}/${target}_autogen/mocs_compilation.cpp)
  set(batch_file ${binary_dir}/${target}_mocs_in_batch.cpp)
  file(CONFIGURE OUTPUT ${batch_file}
    CONTENT "// The target's moc code, compiled in its last unity batch.\n#include \"${moc_file}\"\n")
  set_source_files_properties(${moc_file} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batch_file})
endfunction()

# quelt_moc_where_needed(<dir>): switches AUTOMOC off for every target in
# <dir> and below none of whose files holds a Q_OBJECT, Q_GADGET or
# Q_NAMESPACE. Most libraries, tests, benchmarks and fuzz targets have none;
# for each of those AUTOMOC would still run an autogen step and compile an
# empty mocs_compilation.cpp (against the precompiled header), a tenth of a
# clean build's time. It scans what AUTOMOC scans: each source, and the
# header beside a .cpp of the same name. The choice is made when CMake runs,
# so a target that gains its first Q_OBJECT needs a re-run of cmake (the
# link then reports the missing meta-object otherwise).
function(quelt_moc_where_needed dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    get_target_property(srcs ${target} SOURCES)
    get_target_property(src_dir ${target} SOURCE_DIR)
    set(needed FALSE)
    foreach(src IN LISTS srcs)
      if(src MATCHES "\\$<")
        set(needed TRUE) # decided only at generation: keep moc
        break()
      endif()
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${src_dir} NORMALIZE)
      # A source AUTOMOC is told to pass over (Qt's resource code) counts for
      # nothing. Any other generated source keeps moc, whether or not a build
      # has made it yet: a choice that flipped once the file exists would
      # change the target's include folders at the next configure and
      # recompile and relink everything built on it.
      get_source_file_property(skip_moc ${src} TARGET_DIRECTORY ${target} SKIP_AUTOMOC)
      get_source_file_property(skip_gen ${src} TARGET_DIRECTORY ${target} SKIP_AUTOGEN)
      if(skip_moc OR skip_gen)
        continue()
      endif()
      get_source_file_property(generated ${src} TARGET_DIRECTORY ${target} GENERATED)
      if(generated OR NOT EXISTS ${src})
        set(needed TRUE)
        break()
      endif()
      set(scanned ${src})
      if(src MATCHES "\\.(cpp|cc|cxx)$")
        cmake_path(REMOVE_EXTENSION src LAST_ONLY OUTPUT_VARIABLE stem)
        foreach(ext IN ITEMS .h .hpp .hxx)
          if(EXISTS ${stem}${ext})
            list(APPEND scanned ${stem}${ext})
          endif()
        endforeach()
      endif()
      foreach(file IN LISTS scanned)
        file(STRINGS ${file} hits LIMIT_COUNT 1
          REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include .*(moc_|\\.moc)")
        if(hits)
          set(needed TRUE)
          break()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    else()
      if(QUELT_MOC_WRAPPER)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${QUELT_MOC_WRAPPER})
      endif()
      quelt_moc_in_unity_batch(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    quelt_moc_where_needed(${sub})
  endforeach()
endfunction()

# A shared library or plug-in must not leave a symbol undefined: the linker
# says so at build time rather than the loader at run time. clang keeps its
# sanitizer runtimes (the fuzz build's too) in the executable, so an
# instrumented library built by clang has the runtime's symbols undefined
# until it is loaded; gcc links its runtime into each library.
function(quelt_link_no_undefined target)
  if(QUELT_LIBFUZZER)
    return()
  endif()
  if((QUELT_SANITIZE OR QUELT_TSAN) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()
