# Platform layers hold process-wide state (the clock, run loops, defaults,
# the application object): they must exist once in a process that also loads
# the shared libraries, so they are shared libraries themselves.
set(WEMBLE_PLATFORM_LIBRARY_TYPE SHARED CACHE STRING "STATIC or SHARED platform libraries")

set(WEMBLE_TEST_MAIN ${CMAKE_CURRENT_LIST_DIR}/WembleTestMain.cpp)

# Warnings for our own targets: on, and kept at zero.
function(wemble_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# wemble_header_folders(<out-var> <headers...>)
# The folders that hold the headers, each once: a library whose sources include one another's
# headers by name alone has them on its private include path.
function(wemble_header_folders out)
  set(folders "")
  foreach(header IN LISTS ARGN)
    get_filename_component(dir ${header} DIRECTORY)
    list(APPEND folders ${dir})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# wemble_test(NAME <binary> LABEL <component> [LOCK <resource>] [TIMEOUT <seconds>]
#             SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary per component; each test case becomes a CTest test
# carrying the component's label, so `ctest -L '^<component>$'` runs just it.
# Every binary starts in cmake/WembleTestMain.cpp, which sets WEMBLE_SOURCE_DIR,
# WEMBLE_PHOTOS_DIR (../shared/photos) and points the per-user folders
# (WEMBLE_CONFIG_DIR, WEMBLE_DATA_DIR) into the build tree. Tests that use the
# tuning photographs find them and skip without them through WembleTestPhotos.h.
function(wemble_test)
  cmake_parse_arguments(T "" "NAME;LABEL;LOCK;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT WEMBLE_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${WEMBLE_TEST_MAIN})
  set_target_properties(${T_NAME} PROPERTIES WEMBLE_KIND test)
  wemble_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Foundation GTest::gtest GTest::gmock)
  # Test support shared by every component (WembleTestPhotos.h, WembleTestProgram.h,
  # WembleTestScreens.h).
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/cmake)
  target_compile_definitions(${T_NAME} PRIVATE
    WEMBLE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    WEMBLE_TEST_PHOTOS_DIR="${CMAKE_SOURCE_DIR}/../shared/photos"
    WEMBLE_TEST_HOME="${CMAKE_BINARY_DIR}/test-home/${T_NAME}"
    WEMBLE_TEST_SCREENS="${CMAKE_BINARY_DIR}/test-screens")
  # LOCK names a resource the binary's tests must not share: they then run one at a time.
  set(props)
  if(T_LOCK)
    set(props RESOURCE_LOCK ${T_LOCK})
  endif()
  # TIMEOUT raises the limit of a binary whose tests need much CPU (full-size photos on a busy
  # machine). The thread sanitizer's build keeps its test preset's own, longer limit.
  if(T_TIMEOUT AND NOT WEMBLE_SANITIZER STREQUAL "thread")
    list(APPEND props TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABEL}" ${props}
    DISCOVERY_TIMEOUT 60)
endfunction()

# wemble_platform_library(<Name> SOURCES <files...> DEPS <targets...>)
# A platform stand-in: a static library whose public headers live in
# platform/<Name>/include/<Name>/ and are included as <Name/Header.h>.
function(wemble_platform_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} ${WEMBLE_PLATFORM_LIBRARY_TYPE} ${L_SOURCES})
  wemble_warnings(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
endfunction()
