# Where these helpers live: functions run with the caller's list directory.
set(CVN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# The tests of libraries that own threads; the ThreadSanitizer tree builds and runs these (label "threads").
if(CVN_TESTS AND NOT TARGET cvn_thread_tests)
  add_custom_target(cvn_thread_tests)
endif()

# Every target is a unity build (CVN_UNITY): CVN_UNITY_BATCH_SIZE sources go into one translation unit.
set(CVN_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per unity translation unit")

# cvn_compile_alone(<target> <sources...>): sources whose file-local names clash with another source of the target
# (the same helper in two anonymous namespaces) are compiled on their own.
function(cvn_compile_alone target)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# cvn_add_tests(<library> [THREADS] [NO_UNITY] [PROCESSORS n] SOURCES ... [SEPARATE ...] [LIBS ...]): one
# GoogleTest executable per library, linked with the shared test main. THREADS marks a library that owns threads: its
# tests also run under ThreadSanitizer. Sources share translation units in batches; one whose file-local names clash
# with another source's (the same helper in two anonymous namespaces) goes under SEPARATE and is compiled on its own,
# and NO_UNITY compiles every source on its own. PROCESSORS is how many cores each suite keeps busy (tests that run
# client processes of their own): CTest then starts fewer others beside it, so a parallel run does not starve it.
# LOCK names a resource the suites hold while they run (a fixed port): CTest runs no two of its holders at once.
function(cvn_add_tests lib)
  if(NOT CVN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "THREADS;NO_UNITY" "PROCESSORS;LOCK" "SOURCES;SEPARATE;LIBS" ${ARGN})
  add_executable(${lib}_tests ${ARG_SOURCES} ${ARG_SEPARATE})
  if(ARG_SEPARATE)
    cvn_compile_alone(${lib}_tests ${ARG_SEPARATE})
  endif()
  # Test sources stay batched even when CVN_UNITY is off: the GoogleTest headers they share dominate their compile.
  if(ARG_NO_UNITY)
    set_target_properties(${lib}_tests PROPERTIES UNITY_BUILD OFF)
  else()
    set_target_properties(${lib}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CVN_UNITY_BATCH_SIZE})
    target_compile_options(${lib}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_link_libraries(${lib}_tests PRIVATE ${lib} cvn_testing cvn_testing_main ${ARG_LIBS} GTest::gmock)
  set_property(GLOBAL APPEND PROPERTY CVN_PCH_TEST_TARGETS ${lib}_tests)
  # No fuzz target links a test's own sources: they go without libFuzzer's coverage (a fifth of their compile time).
  if(CVN_FUZZ)
    target_compile_options(${lib}_tests PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  target_include_directories(${lib}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set(labels "")
  if(ARG_THREADS)
    add_dependencies(cvn_thread_tests ${lib}_tests)
    set(labels threads)
  endif()
  cvn_add_test_suites(${lib}_tests "${labels}" "${ARG_PROCESSORS}" "${ARG_LOCK}")
endfunction()

# cvn_position_dependent_programs(): every program of a sanitized tree, never shipped, links without position
# independence: it links about an eighth faster and starts without applying millions of relative relocations (the
# sanitizers' tables of addresses are most of them), nor has dpkg-shlibdeps parse them all when the package test
# packages the test tree's client. Run once, after the whole tree is added.
function(cvn_position_dependent_programs)
  if(NOT CVN_SANITIZE AND NOT CVN_TSAN)
    return()
  endif()
  _cvn_targets_below(targets ${PROJECT_SOURCE_DIR})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${t} PRIVATE -no-pie)
    endif()
  endforeach()
endfunction()

# _cvn_targets_below(<out> <folder>...): the targets of the folders and of every folder the tree adds below them,
# each folder's before those of the folders below it.
function(_cvn_targets_below out)
  set(dirs ${ARGN})
  set(all)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# cvn_add_test_suites(<test executable target> <labels> [processors [lock]]): one CTest test per GoogleTest suite,
# listed when the executable links. A process start under the sanitizers costs about a second of CPU, more than most
# cases take, so a suite's cases share one process; CTest still runs the suites in parallel, but never two suites
# that hold the same lock.
function(cvn_add_test_suites target labels)
  set(processors 1)
  if(ARGC GREATER 2 AND NOT "${ARGV2}" STREQUAL "")
    set(processors ${ARGV2})
  endif()
  set(lock "")
  if(ARGC GREATER 3)
    set(lock "${ARGV3}")
  endif()
  set(suites "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  string(REGEX REPLACE "_tests$" "" prefix "${target}")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXE=$<TARGET_FILE:${target}>" -D "OUT=${suites}"
            -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}" -D TIMEOUT=900 -D "LABELS=${labels}"
            -D "PREFIX=${prefix}" -D "PROCESSORS=${processors}" -D "LOCK=${lock}"
            -P "${CVN_CMAKE_DIR}/CvnTestSuites.cmake"
    BYPRODUCTS "${suites}"
    VERBATIM)
  file(WRITE "${include}"
    "if(EXISTS [=[${suites}]=])\n"
    "  include([=[${suites}]=])\n"
    "else()\n"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# cvn_optimise_in_sanitized_tree(<target>...): libraries that touch every pixel or sample of a running call compile
# with -O1 in the sanitized tree, checks and coverage kept. At -O0 under the sanitizers and libFuzzer's coverage, a
# meeting's pictures alone (the cameras' scenes, the desktop's capture and its codec) kept the soak's programs busy
# on three cores, a third of the unit tests' CPU. Such a target goes without the shared precompiled headers, which
# are compiled at -O0.
function(cvn_optimise_in_sanitized_tree)
  if(CVN_SANITIZE)
    foreach(t ${ARGN})
      target_compile_options(${t} PRIVATE -O1)
    endforeach()
  endif()
endfunction()

# cvn_no_vptr_check(<target>): for binaries that load WebKit. Were the program to export its symbols (GModule's
# link flags do; the UI kit drops them from WebKit's), JavaScriptCore, built without RTTI, would bind to the
# program's instrumented copies of libstdc++ templates (shared_ptr's release), whose vptr check then fails on its
# objects. Its own sources skip that one check; every other binary keeps it.
function(cvn_no_vptr_check target)
  if(CVN_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

# cvn_verify_public_headers(): gives every library under client/ whose public include folder lies in its own
# folder a header set of that folder's headers, so that each public header is compiled on its own
# (tools/header_check.py, or all_verify_interface_header_sets). Run once, after the whole tree is added.
function(cvn_verify_public_headers)
  set(seen)
  _cvn_targets_below(targets ${PROJECT_SOURCE_DIR}/client)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED)_LIBRARY$")
      continue()
    endif()
    get_target_property(src ${t} SOURCE_DIR)
    get_target_property(includes ${t} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(inc ${includes})
      string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" inc "${inc}")
      if(NOT inc MATCHES "^${src}/(.*/)?include$" OR inc IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${inc})
      file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${inc}/*.h)
      if(headers)
        target_sources(${t} PUBLIC FILE_SET cvn_public_headers TYPE HEADERS BASE_DIRS ${inc} FILES ${headers})
        set_target_properties(${t} PROPERTIES VERIFY_INTERFACE_HEADER_SETS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# cvn_precompiled_headers(): with CVN_PCH, a few precompiled headers of the standard library and the Boost headers
# most sources include (with GoogleTest for the test executables) serve every library, test and fuzz target of the
# tree. Most batches are small, and parsing those headers was most of their compile: the median library batch of the
# GCC tree took 3.2 CPU s, 1.9 with the header. Clang also instantiates the headers' templates once, in the header.
# A header serves only translation units compiled with the same language and code options as itself, so there is
# one per set of them: the libraries, those without libFuzzer's coverage (clang fuzz tree), and the tests; targets
# with options of their own (position-independent code, other sanitizers) go without. Sources still include what
# they use: the per-header check compiles each header without any of these. Run once, after the whole tree is added.
function(cvn_precompiled_headers)
  if(NOT CVN_PCH)
    return()
  endif()
  set(common
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <exception> <filesystem>
    <fstream> <functional> <list> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string> <thread>
    <utility> <vector>
    <boost/asio/io_context.hpp> <boost/asio/post.hpp> <boost/asio/ts/netfwd.hpp> <boost/make_shared.hpp>
    <boost/shared_ptr.hpp> <boost/signals2/connection.hpp> <boost/signals2/signal.hpp>)
  _cvn_pch_target(cvn_pch_lib "${common}")
  set(uncovered cvn_pch_lib)
  if(CVN_FUZZ)
    _cvn_pch_target(cvn_pch_lib_uncovered "${common}" -fno-sanitize=fuzzer-no-link)
    set(uncovered cvn_pch_lib_uncovered)
  endif()
  get_property(tests GLOBAL PROPERTY CVN_PCH_TEST_TARGETS)
  if(tests)
    set(options)
    if(CVN_FUZZ)
      set(options -fno-sanitize=fuzzer-no-link)
    endif()
    _cvn_pch_target(cvn_pch_tests "<gmock/gmock.h>;<gtest/gtest.h>;${common}" ${options})
    target_link_libraries(cvn_pch_tests PRIVATE GTest::gmock)
    if(TARGET cvn_pch_tests_code)
      target_link_libraries(cvn_pch_tests_code PRIVATE GTest::gmock)
    endif()
    foreach(t ${tests})
      target_precompile_headers(${t} REUSE_FROM cvn_pch_tests)
      set_target_properties(${t} PROPERTIES PCH_WARN_INVALID OFF)
      _cvn_pch_link_code(${t} cvn_pch_tests)
    endforeach()
  endif()

  # Every folder the tree adds below the top one, whose own targets are these headers.
  get_property(tree_options DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  get_property(dirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  _cvn_targets_below(targets ${dirs})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    # The code compiled from a header holds every inline function it declares, some of which call what a library
    # defines but does not export (libstdc++'s path internals, GoogleTest's char8_t printers): no program calls them,
    # and a program's link drops them with every other section it does not reach. Only a program's own link can, so
    # every program and shared library does, whether or not it uses a header itself; and none exports that code,
    # which would keep it (WebKit's link flags export a program's symbols).
    if(TARGET cvn_pch_lib_code AND type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_link_options(${t} PRIVATE LINKER:--gc-sections
        "LINKER:--exclude-libs,libcvn_pch_lib_code.a:libcvn_pch_lib_uncovered_code.a:libcvn_pch_tests_code.a")
    endif()
    get_target_property(pic ${t} POSITION_INDEPENDENT_CODE)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(options ${t} COMPILE_OPTIONS)
    # With CVN_SHARED_LIBS every source is position-independent, the headers too.
    if(CVN_SHARED_LIBS)
      set(pic OFF)
    endif()
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR pic OR reuse OR own)
      continue()
    endif()
    set(header cvn_pch_lib)
    # Options of its own that change the language, the sanitizers, the optimisation or the processor's features keep a
    # target off the shared headers.
    if(options)
      list(REMOVE_ITEM options ${tree_options} -fno-sanitize=vptr)
      list(REMOVE_DUPLICATES options)
    endif()
    if(options MATCHES "-fno-sanitize|-fsanitize|-fvisibility|-fPIC|-std=|-fno-exceptions|-fno-rtti|-msse|-mavx|-march|-O")
      if(NOT options STREQUAL "-fno-sanitize=fuzzer-no-link")
        continue()
      endif()
      set(header ${uncovered})
    endif()
    get_target_property(sources ${t} SOURCES)
    if(NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
      continue()
    endif()
    target_precompile_headers(${t} REUSE_FROM ${header})
    set_target_properties(${t} PROPERTIES PCH_WARN_INVALID OFF)
    _cvn_pch_link_code(${t} ${header})
  endforeach()
endfunction()

# _cvn_pch_target(<name> <headers> [options...]): an object library whose only product is the precompiled form of
# <headers>, compiled with the tree's options and <options>.
function(_cvn_pch_target name headers)
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "")
  endif()
  add_library(${name} OBJECT ${source})
  target_precompile_headers(${name} PRIVATE ${headers})
  target_compile_options(${name} PRIVATE ${ARGN})
  # Without its time stamp clang's header can be hashed by ccache.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:Clang>:-Xclang -fno-pch-timestamp>)
  # GCC compiles a source whose options the header does not match without it, as it should, and its users do not
  # warn about that (a warning would fail the tree); clang refuses such a header, which the rules above prevent.
  set_target_properties(${name} PROPERTIES PCH_WARN_INVALID OFF)
  # With clang the header also holds the code of its inline functions and of the templates it instantiates, compiled
  # once from the header into a library of their own (weak definitions) that its users link, instead of again in
  # every translation unit that uses them: the tree's batches compile about a tenth faster and their objects are
  # 15 % smaller. The code library is built with the header's own options, so it matches the header.
  # Not with shared libraries: each would hold its own copy of that code, and with it of the statics of inline
  # functions and templates (Asio's record of the running io context among them), which must be one per process.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT CVN_SHARED_LIBS)
    target_compile_options(${name} PRIVATE -fpch-codegen -fpch-debuginfo)
    # A copy, since a compile's source is named by its full path and Ninja would not know that path's rule.
    set(header ${CMAKE_BINARY_DIR}/CMakeFiles/${name}.dir/cmake_pch.hxx.pch)
    set(copy ${CMAKE_BINARY_DIR}/${name}_code.pch)
    add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_COMMAND} -E copy ${header} ${copy} DEPENDS ${header} VERBATIM)
    set_source_files_properties(${copy} PROPERTIES LANGUAGE CXX)
    add_library(${name}_code STATIC ${copy})
    set_target_properties(${name}_code PROPERTIES UNITY_BUILD OFF)
    # CMake names the language of a source with -x, and asks for a list of its includes, which a precompiled
    # header has none of; clang knows such a header by its name only.
    target_compile_options(${name}_code PRIVATE ${ARGN} -x none -Wno-unused-command-line-argument)
  endif()
endfunction()

# _cvn_pch_link_code(<target> <header target>): a user of a clang header links the code compiled from it.
function(_cvn_pch_link_code target header)
  if(TARGET ${header}_code)
    target_link_libraries(${target} PRIVATE ${header}_code)
  endif()
endfunction()

# _cvn_link_closure(<out> [NO_GROUPS] [IMPORTED <out>] <target>...): the targets of ours that the targets link,
# directly or through others, with the members of link groups unless NO_GROUPS; IMPORTED names a variable for the
# imported targets among them.
function(_cvn_link_closure out)
  cmake_parse_arguments(ARG "NO_GROUPS" "IMPORTED" "" ${ARGN})
  set(pending ${ARG_UNPARSED_ARGUMENTS})
  set(seen)
  set(imported_seen)
  while(pending)
    list(POP_FRONT pending current)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(NOT links)
        continue()
      endif()
      foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(NOT ARG_NO_GROUPS AND link MATCHES "^\\$<LINK_GROUP:RESCAN,(.*)>$")
          string(REPLACE "," ";" group "${CMAKE_MATCH_1}")
          list(APPEND pending ${group})
          continue()
        endif()
        if(link MATCHES "^\\$<|^-" OR NOT TARGET ${link})
          continue()
        endif()
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
          set(link ${aliased})
        endif()
        get_target_property(imported ${link} IMPORTED)
        if(imported)
          list(APPEND imported_seen ${link})
        elseif(NOT link IN_LIST seen)
          list(APPEND seen ${link})
          list(APPEND pending ${link})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
  if(ARG_IMPORTED)
    list(REMOVE_DUPLICATES imported_seen)
    set(${ARG_IMPORTED} ${imported_seen} PARENT_SCOPE)
  endif()
endfunction()
