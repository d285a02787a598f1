# The sanitized trees, never shipped, link our libraries as shared libraries: each library's code is on disk once,
# instead of once in each of the 300 test programs, fuzz targets and benchmarks that link it (a cold test tree took
# 45 GB of programs linked statically). Every source is position-independent there, so that the shared precompiled
# headers serve libraries and programs alike. The test helpers stay static: GoogleTest, which some of them link,
# must be in a program once, and cvn_check_shared_libraries() refuses a shared library that links one of them. The
# release tree and the package stay static.
set(cvn_shared_default OFF)
if(CVN_SANITIZE OR CVN_TSAN)
  set(cvn_shared_default ON)
endif()
option(CVN_SHARED_LIBS "Link the project's libraries as shared libraries (default in the sanitized trees)"
       ${cvn_shared_default})
# With CVN_SHARED_LIBS, the libraries that stay static: the test helpers.
set(cvn_static_libraries "^cvn_testing(_main|_app|_teamchat|_chat|_dbus|_call)?$|^cvn_journeys(_desk)?$|_fixture$|_testing$|^cvn_bench_")
if(CVN_SHARED_LIBS)
  # Inline member functions stay in the library that uses them: exported, they would take the place of the system
  # libraries' own copies of the same standard templates (JavaScriptCore's, built without RTTI, whose objects then
  # meet our instrumented copies' vptr checks), and every one would be looked up at each program's start.
  add_compile_options(-fPIC -fvisibility-inlines-hidden)
  # A library's calls of its own functions are bound when it links, not looked up at each start: a test program's
  # start spent most of its time in the loader's symbol lookups over the hundred libraries it loads. Data (template
  # statics, type information) is still looked up, so that each stays one per process.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:-Bsymbolic-functions>)
  function(add_library name)
    if(ARGC GREATER 1 AND ARGV1 STREQUAL "STATIC" AND NOT name MATCHES "${cvn_static_libraries}")
      list(SUBLIST ARGV 2 -1 rest)
      _add_library(${name} SHARED ${rest})
    else()
      _add_library(${ARGV})
    endif()
  endfunction()
endif()

# cvn_shared_programs(): with CVN_SHARED_LIBS, a program that links an application module links the composition root
# too. A static link takes only the objects a program reaches, and the linker drops the sections it does not; a
# shared library comes whole, with its calls of what the root and the other modules define (the root links them
# all). Such a program also links the application's packed resources (cvn_app_resources), unless it packs resources
# of its own under their name. Run once, after the whole tree is added.
function(cvn_shared_programs)
  if(NOT CVN_SHARED_LIBS OR NOT TARGET cvn_app_root)
    return()
  endif()
  get_property(modules GLOBAL PROPERTY CVN_APP_IMPL_TARGETS)
  _cvn_targets_below(targets ${PROJECT_SOURCE_DIR})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    _cvn_link_closure(closure ${t})
    set(application OFF)
    foreach(link ${closure})
      if(link IN_LIST modules)
        set(application ON)
        break()
      endif()
    endforeach()
    if(NOT application)
      continue()
    endif()
    if(NOT "cvn_app_root" IN_LIST closure)
      target_link_libraries(${t} PRIVATE cvn_app_root)
    endif()
    get_target_property(sources ${t} SOURCES)
    if(NOT sources MATCHES "Controllers_resources_archive\\.cpp" AND NOT "cvn_app_resources" IN_LIST closure)
      target_link_libraries(${t} PRIVATE cvn_app_resources)
    endif()
  endforeach()
endfunction()

# cvn_check_shared_libraries(): with CVN_SHARED_LIBS, no shared library of ours may link a static one (its code and
# state would be in the process twice) or GoogleTest (whose registry must be the program's own). Run once, after
# the whole tree is added.
function(cvn_check_shared_libraries)
  if(NOT CVN_SHARED_LIBS)
    return()
  endif()
  _cvn_targets_below(targets ${PROJECT_SOURCE_DIR})
  set(wrong)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
      continue()
    endif()
    _cvn_link_closure(closure IMPORTED imported ${t})
    foreach(link ${closure})
      get_target_property(link_type ${link} TYPE)
      if(link_type STREQUAL "STATIC_LIBRARY")
        list(APPEND wrong "${t} links the static ${link}")
      endif()
    endforeach()
    foreach(link ${imported})
      if(link MATCHES "^GTest::")
        list(APPEND wrong "${t} links ${link}")
      endif()
    endforeach()
  endforeach()
  if(wrong)
    list(JOIN wrong "\n  " text)
    message(FATAL_ERROR "Shared libraries that link what must stay in the programs:\n  ${text}")
  endif()
endfunction()
