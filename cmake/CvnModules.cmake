# Application modules (client/src/<Module>/): each has an interface target cvn_app_<module>_api with its public
# headers (and one per concern where a module has several), a target of its private headers, and implementation
# targets that reach other modules only through their _api targets. Each module's headers are reachable under
# their usual name ("Meeting/IMeeting.h") from a folder of their own in the build tree, so a target sees exactly
# the modules it links. The layering check (tools/layering) reads the manifest that this file writes.

set(CVN_APP_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/app_include)
set(CVN_LAYERING_MANIFEST ${CMAKE_BINARY_DIR}/layering/modules.txt)
set_property(GLOBAL PROPERTY CVN_LAYERING_LINES "")

function(_cvn_layering_line)
  string(JOIN " " line ${ARGN})
  set_property(GLOBAL APPEND PROPERTY CVN_LAYERING_LINES "${line}")
endfunction()

# cvn_app_module_api(<Module> [ROOT] [PART <concern>] [FOLDER <dir>] HEADERS <header>... [PRIVATE <header>...]
#                    [LINKS <target>...] [PRIVATE_LINKS <target>...]): the module's interface target,
# cvn_app_<module>_api, or with PART one of its concerns, cvn_app_<module>_<concern>_api. HEADERS are what other
# modules use: its I*.h interfaces, records and signal types. PRIVATE headers are for the module itself, the
# composition root, fuzz/ and bench/ only; they go into cvn_app_<module>_private, which links every interface
# target of the module and PRIVATE_LINKS, and which the module's implementation targets link. Both lists are
# compiled header by header. FOLDER is the module's folder when the calling CMakeLists.txt is not in it; the
# headers are relative to it. A PART declared in a group folder's CMakeLists.txt after the module's own interface
# takes the module's folder. ROOT marks the composition root's module (client/src/Composition): its sources and
# tests may include every module's headers, and no other module's sources include it.
function(cvn_app_module_api module)
  cmake_parse_arguments(ARG "ROOT" "FOLDER;PART" "HEADERS;PRIVATE;LINKS;PRIVATE_LINKS" ${ARGN})
  string(TOLOWER ${module} lower)
  # A part declared in a group folder of the module names its headers from the module's folder.
  get_property(module_folder GLOBAL PROPERTY CVN_APP_MODULE_FOLDER_${lower})
  if(NOT ARG_FOLDER AND ARG_PART AND module_folder)
    set(ARG_FOLDER ${module_folder})
  elseif(NOT ARG_FOLDER)
    set(ARG_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_PART)
    set_property(GLOBAL PROPERTY CVN_APP_MODULE_FOLDER_${lower} ${ARG_FOLDER})
  endif()
  set(api cvn_app_${lower}_api)
  if(ARG_PART)
    string(TOLOWER ${ARG_PART} part)
    set(api cvn_app_${lower}_${part}_api)
  endif()
  set(private cvn_app_${lower}_private)
  set(stage ${CVN_APP_INCLUDE_ROOT}/${module})
  file(MAKE_DIRECTORY ${stage})
  if(NOT EXISTS ${stage}/${module})
    file(CREATE_LINK ${ARG_FOLDER} ${stage}/${module} SYMBOLIC)
  endif()
  add_library(${api} INTERFACE)
  set(files)
  foreach(h ${ARG_HEADERS})
    list(APPEND files ${stage}/${module}/${h})
    _cvn_layering_line(api-header ${module} ${module}/${h})
  endforeach()
  target_sources(${api} INTERFACE FILE_SET HEADERS BASE_DIRS ${stage} FILES ${files})
  target_link_libraries(${api} INTERFACE ${ARG_LINKS})
  set_target_properties(${api} PROPERTIES VERIFY_INTERFACE_HEADER_SETS ON)

  if(NOT TARGET ${private})
    add_library(${private} INTERFACE)
    _cvn_layering_line(private-api ${module} ${private})
  endif()
  target_link_libraries(${private} INTERFACE ${api} ${ARG_PRIVATE_LINKS})
  if(ARG_PRIVATE)
    set(files)
    foreach(h ${ARG_PRIVATE})
      list(APPEND files ${stage}/${module}/${h})
      _cvn_layering_line(private-header ${module} ${module}/${h})
    endforeach()
    target_sources(${private} INTERFACE FILE_SET private_headers TYPE HEADERS BASE_DIRS ${stage} FILES ${files})
    set_target_properties(${private} PROPERTIES VERIFY_INTERFACE_HEADER_SETS ON)
  endif()

  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${ARG_FOLDER})
  if(ARG_PART)
    _cvn_layering_line(api-part ${module} ${api})
  else()
    _cvn_layering_line(module ${module} ${rel} ${api})
  endif()
  if(ARG_ROOT)
    _cvn_layering_line(composition ${module})
  endif()
endfunction()

# cvn_app_module_headers(<Module> [HEADERS <header>...] [PRIVATE <header>...]): the headers of a group folder that has
# no sources of its own, declared from the group's CMakeLists.txt into the module's interface or private target
# (after the module's interface), named from the module's folder as a part's are.
function(cvn_app_module_headers module)
  cmake_parse_arguments(ARG "" "" "HEADERS;PRIVATE" ${ARGN})
  string(TOLOWER ${module} lower)
  set(stage ${CVN_APP_INCLUDE_ROOT}/${module})
  if(ARG_HEADERS)
    set(files)
    foreach(h ${ARG_HEADERS})
      list(APPEND files ${stage}/${module}/${h})
      _cvn_layering_line(api-header ${module} ${module}/${h})
    endforeach()
    target_sources(cvn_app_${lower}_api INTERFACE FILE_SET HEADERS BASE_DIRS ${stage} FILES ${files})
  endif()
  if(ARG_PRIVATE)
    set(files)
    foreach(h ${ARG_PRIVATE})
      list(APPEND files ${stage}/${module}/${h})
      _cvn_layering_line(private-header ${module} ${module}/${h})
    endforeach()
    target_sources(cvn_app_${lower}_private INTERFACE FILE_SET private_headers TYPE HEADERS BASE_DIRS ${stage}
                   FILES ${files})
    set_target_properties(cvn_app_${lower}_private PROPERTIES VERIFY_INTERFACE_HEADER_SETS ON)
  endif()
endfunction()

# cvn_app_module_impl(<target> MODULE <Module> SOURCES <file>... [ROOT_CALLS <file>...] [LINKS <target>...]
#                     [ROOT GROUP <impl>...]): an implementation target of the module. It links its own module's
# interface; LINKS names other modules' _api targets and engine or platform libraries. ROOT marks the composition
# root, the one place allowed to see implementation headers.
#
# A fuzz target links a module without the root, and drops what it does not reach (fuzz/CMakeLists.txt): in the fuzz
# tree a module's objects have a section per function and per datum, so that a batch's calls of accessors that only
# the root defines, and the sanitizers' data naming other modules' classes, go with the code that is not reached.
# Only the modules get them: the libraries below are linked whole with what they need, and sections cost every link
# that reads them (a large test program linked in 6.4 CPU s with them on every target, 5.0 with them on the modules
# alone). ROOT_CALLS names the sources (also in SOURCES) whose reachable code calls accessors that only the root
# defines: the fuzz tree compiles them on their own, so that a fuzz target that does not need them does not link them.
#
# The root lists the implementations in GROUP: they are linked as one group, since they reach one another only
# through interfaces and the linker cannot tell their order from the targets.
function(cvn_app_module_impl target)
  cmake_parse_arguments(ARG "ROOT" "MODULE" "SOURCES;ROOT_CALLS;LINKS;GROUP" ${ARGN})
  string(TOLOWER ${ARG_MODULE} lower)
  add_library(${target} STATIC ${ARG_SOURCES})
  target_link_libraries(${target} PUBLIC cvn_app_${lower}_api cvn_app_${lower}_private ${ARG_LINKS})
  if(CVN_FUZZ)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endif()
  if(CVN_FUZZ AND ARG_ROOT_CALLS)
    cvn_compile_alone(${target} ${ARG_ROOT_CALLS})
  endif()
  if(ARG_GROUP)
    string(JOIN "," group ${ARG_GROUP})
    target_link_libraries(${target} PUBLIC "$<LINK_GROUP:RESCAN,${group}>")
  endif()
  set_property(GLOBAL APPEND PROPERTY CVN_APP_IMPL_TARGETS ${target})
  set(kind impl)
  if(ARG_ROOT)
    set(kind root)
    _cvn_layering_root_files(${ARG_SOURCES})
  endif()
  _cvn_layering_line(${kind} ${ARG_MODULE} ${target})
endfunction()

function(_cvn_layering_root_files)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    _cvn_layering_line(root-file ${rel})
  endforeach()
endfunction()

# cvn_app_root_sources(<target> [PROGRAM]): marks a program whose own sources compose the application, and so may
# include every module's implementation headers; PROGRAM marks what ships, which must not link test code. The
# layering check refuses a test source here: a test links what it tests.
function(cvn_app_root_sources target)
  cmake_parse_arguments(ARG "PROGRAM" "" "" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  _cvn_layering_root_files(${sources})
  if(ARG_PROGRAM)
    _cvn_layering_line(program ${target})
  endif()
endfunction()

function(cvn_write_layering_manifest)
  # Every target with its folder, so that the check can tell engine, stand-in and test targets apart.
  _cvn_targets_below(targets ${PROJECT_SOURCE_DIR})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(src ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel STREQUAL "")
      set(rel ".")
    endif()
    _cvn_layering_line(target ${t} ${type} ${rel})
    # The raw include folders as the target's own CMakeLists.txt set them, so that the check can tell a folder of
    # the target's own from one borrowed from another target (by path or through its property).
    foreach(prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(dirs_of_t ${t} ${prop})
      if(dirs_of_t)
        foreach(d ${dirs_of_t})
          string(REPLACE " " "%20" d "${d}")
          _cvn_layering_line(include-dir ${t} ${d})
        endforeach()
      endif()
    endforeach()
  endforeach()
  get_property(lines GLOBAL PROPERTY CVN_LAYERING_LINES)
  string(JOIN "\n" text ${lines})
  file(WRITE ${CVN_LAYERING_MANIFEST}.new "${text}\n")
  file(COPY_FILE ${CVN_LAYERING_MANIFEST}.new ${CVN_LAYERING_MANIFEST} ONLY_IF_DIFFERENT)
endfunction()
