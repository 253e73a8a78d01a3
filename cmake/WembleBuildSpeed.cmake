# What a build costs, kept in one place (scripts/measure-build prints the figures).
#
# Included from the top-level CMakeLists before any target exists (the linker
# and relinking settings below apply to every target defined after it), and
# wemble_build_speed_apply() runs once at its end, when every target is known:
#  - test programs (made by wemble_test) compile at -O1 in optimised builds: they
#    check results, the code they check keeps its own optimisation; a Debug build
#    keeps -O0 for everything. (GCC 12 at -O1 knows less of a value's range than
#    at -O3: it can warn of array bounds on std::string(MACRO) + "literal", where
#    MACRO "literal" avoids it, and of snprintf truncation into a buffer too small
#    for any int.);
#  - screens, controls and sheets (WEMBLE_UI_FOLDERS below) compile at -O1 too; the
#    image kernels, the engine, the pipeline and the view toolkit keep -O3;
#  - with WEMBLE_PCH (off by default), test programs that use the view toolkit get a
#    precompiled header: GoogleTest, the toolkit's umbrella header and the standard
#    headers they share. It does not pay: the header is built once per test program
#    (ten of them, about 25 CPU s each) and weighs some 190 MB, and a source that loads
#    it takes as long as, or longer than, one that parses its own includes (three test
#    programs' 14 sources compiled side by side on a busy machine: 425 CPU s with it,
#    111 of them system time, against 306 and 34 without);
#  - test programs compile their sources in batches of eight (WEMBLE_TEST_UNITY, on by
#    default): each batch parses the toolkit's, GoogleTest's and the standard headers once for
#    eight sources. The library's screen tests, 19 sources cold on two busy cores: 6.1
#    CPU-minutes one by one (0.7 of them system time), 2.3 in three batches (0.2). Helpers
#    private to a test source keep names of their own (a batch is one translation unit);
#  - shared libraries bind calls to their own functions when linked (-Bsymbolic-functions): the
#    loader then looks up only what a library takes from others. With the device inputs loaded on
#    demand (registerDeviceInputs), a test program's start went from ~0.66 to ~0.43 CPU-s (206
#    libraries loaded instead of 255, 44,500 symbol lookups instead of 62,400);
#  - links go through mold, or lld, when the compiler can use one (WEMBLE_FAST_LINKER).
# None of it changes what a build means: Release is still an optimised build of the
# program, and a sanitizer or Debug build keeps its own flags for the code it ships.

option(WEMBLE_FAST_LINKER "Link with mold (or lld) when the compiler can use it" ON)
option(WEMBLE_PCH "A precompiled header for the test programs that use the view toolkit" OFF)
option(WEMBLE_LOWER_OPT "Test programs, screens, controls and sheets at -O1 in optimised builds" ON)
option(WEMBLE_TEST_UNITY "Test programs compile their sources in batches (unity builds)" ON)
set(WEMBLE_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one unity batch")

if(WEMBLE_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" WEMBLE_LINKER_${linker})
    if(WEMBLE_LINKER_${linker})
      add_link_options("-fuse-ld=${linker}")
      set(WEMBLE_LINKER ${linker})
      break()
    endif()
  endforeach()
endif()

# The compiler cache stores compiles that use a precompiled header only when it
# may ignore the header's macros and time stamps (its content is hashed anyway).
if(WEMBLE_PCH AND CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_LAUNCHER STREQUAL CCACHE_PROGRAM)
  find_program(WEMBLE_ENV_PROGRAM env)
  if(WEMBLE_ENV_PROGRAM)
    set(launcher "${WEMBLE_ENV_PROGRAM}"
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" "${CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()

# A program that loads a shared library is not linked again when only that
# library changed: the loader binds it at run time. A one-file change in a
# platform library then relinks that library alone.
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

# ctest starts the longest tests first when it knows their cost from an earlier
# run (Testing/Temporary/CTestCostData.txt, rewritten after every run). A new build
# folder starts from the costs in cmake/test-costs.txt, so that on a first run the
# long tests do not start last and leave one processor working alone at the end.
if(WEMBLE_BUILD_TESTS AND NOT EXISTS "${CMAKE_BINARY_DIR}/Testing/Temporary/CTestCostData.txt")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/Testing/Temporary")
  file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/test-costs.txt"
    "${CMAKE_BINARY_DIR}/Testing/Temporary/CTestCostData.txt")
endif()

set(WEMBLE_OPT_BUILDS "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

# Every target defined below `dir`.
function(_wemble_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _wemble_targets_below("${sub}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target `target` links, directly or through others' interfaces.
function(_wemble_link_closure target out)
  set(todo ${target})
  set(done "")
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST done OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND done ${t})
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l IN LISTS links)
      # $<LINK_ONLY:x> and other generator expressions name no headers.
      if(NOT l MATCHES "^\\$<" AND TARGET ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# From `entries` ("key|value" strings), the values of the entries whose key is in `keys`.
function(_wemble_values_for keys entries out)
  set(values "")
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 key)
    list(GET parts 1 value)
    if(key IN_LIST keys)
      list(APPEND values "${value}")
    endif()
  endforeach()
  set(${out} ${values} PARENT_SCOPE)
endfunction()

# A test program with a few sources that use a heavy platform library gets
# GoogleTest, that library's umbrella header and the standard headers precompiled.
function(_wemble_precompile target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources count)
  if(count LESS 4)
    return()
  endif()
  _wemble_link_closure(${target} linked)
  _wemble_values_for("${linked}" "${WEMBLE_PCH_UMBRELLAS}" umbrellas)
  if(NOT umbrellas)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE
    <algorithm> <functional> <map> <memory> <string> <vector> <gtest/gtest.h> ${umbrellas})
  # Sources with options of their own compile without it.
  get_target_property(src_dir ${target} SOURCE_DIR)
  foreach(src IN LISTS sources)
    get_source_file_property(own ${src} DIRECTORY "${src_dir}" COMPILE_OPTIONS)
    if(own)
      set_property(SOURCE ${src} DIRECTORY "${src_dir}" PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Screens, controls and sheets: the sources of `target` below the folders
# WEMBLE_UI_FOLDERS names for it compile at -O1 in optimised builds.
function(_wemble_lower_ui target)
  _wemble_values_for("${target}" "${WEMBLE_UI_FOLDERS}" folders)
  if(NOT folders)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(ui "")
  foreach(src IN LISTS sources)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${src_dir}/${src}")
    endif()
    foreach(folder IN LISTS folders)
      if(src MATCHES "^${CMAKE_SOURCE_DIR}/${folder}/.*\\.cpp$")
        list(APPEND ui "${src}")
        break()
      endif()
    endforeach()
  endforeach()
  if(ui)
    set_property(SOURCE ${ui} DIRECTORY "${src_dir}" APPEND PROPERTY COMPILE_OPTIONS "$<${WEMBLE_OPT_BUILDS}:-O1>")
  endif()
endfunction()

function(wemble_build_speed_apply)
  _wemble_targets_below("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(kind ${target} WEMBLE_KIND)
    if(type STREQUAL "SHARED_LIBRARY")
      # No library of ours takes the place of another's function (nothing is interposed), so a
      # call to its own function needs no look-up at load time.
      target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
    endif()
    if(WEMBLE_LOWER_OPT)
      _wemble_lower_ui(${target})
    endif()
    if(NOT kind STREQUAL "test")
      continue()
    endif()
    if(WEMBLE_LOWER_OPT)
      target_compile_options(${target} PRIVATE "$<${WEMBLE_OPT_BUILDS}:-O1>")
    endif()
    if(WEMBLE_TEST_UNITY)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WEMBLE_TEST_UNITY_BATCH})
      # A fixture in an anonymous namespace is private to its source; in a batch that source is
      # included, and GCC's warning for such types in headers would name every such fixture.
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    if(WEMBLE_PCH)
      _wemble_precompile(${target})
    endif()
  endforeach()
endfunction()

# library|header: with WEMBLE_PCH, a test program that uses the library gets its
# umbrella header precompiled (the view toolkit's alone: the smaller platform
# headers cost less to parse than a precompiled header costs to load).
set(WEMBLE_PCH_UMBRELLAS "UIKit|<UIKit/UIKit.h>")

# target|folder: screens, controls and sheets, compiled at -O1 (they spend their
# time in the toolkit, the drawing library and the engine, which keep -O3). The view
# toolkit itself keeps -O3: its compositor draws every live frame.
set(WEMBLE_UI_FOLDERS
  "MarlquinCommonUI|MarlquinCommonUI"
  "MarlquinCommonLibrary|MarlquinCommonLibrary/iOS/Controls"
  "MarlquinCommonLibrary|MarlquinCommonLibrary/iOS/Sheets"
  "WembleApp|app/shell"
  "WembleApp|app/sharing")
