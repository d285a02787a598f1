# The page tree of a resource archive. The pages' modules are written with JSX and import each other by path; the
# page tools (esbuild) and the page libraries come from npm, pinned by the repository's package-lock.json and
# installed into the build tree. Each tree also carries the page runtime under uikit/.

find_program(CVN_NODE node REQUIRED)
set(CVN_NPM_DIR ${CMAKE_BINARY_DIR}/npm)
set(CVN_PAGE_RUNTIME_DIR ${PROJECT_SOURCE_DIR}/client/libs/platform/uikit/page)
set(CVN_PAGE_BUILDER ${PROJECT_SOURCE_DIR}/tools/pages/build.mjs)

add_custom_command(
  OUTPUT ${CVN_NPM_DIR}/.installed
  COMMAND ${PROJECT_SOURCE_DIR}/tools/pages/npm-install ${CVN_NPM_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/package.json ${PROJECT_SOURCE_DIR}/package-lock.json
          ${PROJECT_SOURCE_DIR}/tools/pages/npm-install
  COMMENT "Installing the page tools and libraries from package-lock.json")
add_custom_target(cvn_npm DEPENDS ${CVN_NPM_DIR}/.installed)

# cvn_build_pages(<name> [SRC <folder>...] [LIBS] [CHECKS] [DEPENDS <file>...]): builds the folders, later ones over
# earlier ones, into ${CMAKE_BINARY_DIR}/pages/<name> with the runtime (and, with LIBS, the npm libraries; with CHECKS,
# those of the test pages' checks); target <name>. Sets
# <name>_DIR and <name>_STAMP in the caller. DEPENDS names the files of the folders that are in the build tree.
function(cvn_build_pages name)
  cmake_parse_arguments(ARG "LIBS;CHECKS" "" "SRC;DEPENDS" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/pages/${name})
  set(stamp ${CMAKE_BINARY_DIR}/pages/${name}.stamp)
  set(command ${CVN_NODE} ${CVN_PAGE_BUILDER} --modules ${CVN_NPM_DIR}/node_modules --out ${out}
              --runtime ${CVN_PAGE_RUNTIME_DIR} --stamp ${stamp})
  set(globs ${CVN_PAGE_RUNTIME_DIR}/*)
  foreach(src ${ARG_SRC})
    list(APPEND command --src ${src})
    # A folder of the build tree is filled by the build or by configure_file, and DEPENDS names its files: checked
    # at configure time it would differ at every second build of a tree and configure it again.
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${src} NORMALIZE in_tree)
    if(NOT in_tree)
      list(APPEND globs ${src}/*)
    endif()
  endforeach()
  if(ARG_LIBS)
    list(APPEND command --libs)
  endif()
  if(ARG_CHECKS)
    list(APPEND command --checks)
  endif()
  if(CVN_WERROR)
    list(APPEND command --werror)
  endif()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${globs})
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${command}
    DEPENDS ${CVN_NPM_DIR}/.installed ${CVN_PAGE_BUILDER} ${inputs} ${ARG_DEPENDS}
    COMMENT "Building pages ${name}")
  add_custom_target(${name} DEPENDS ${stamp})
  set(${name}_DIR ${out} PARENT_SCOPE)
  set(${name}_STAMP ${stamp} PARENT_SCOPE)
endfunction()

# The emoji sheet, its index and category files, cut from the toolkit's emoji list and the system's colour emoji font
# (fonts-noto-color-emoji); made again only when the list, the font or the generator change.
set(CVN_EMOJI_FONT /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf CACHE FILEPATH "Colour emoji font of the sheet")
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/emoji-sheet ${CMAKE_BINARY_DIR}/tools/emoji-sheet)
set(CVN_EMOJI_DIR ${CVN_PAGE_ART_DIR}/libs/emoji)
set(CVN_EMOJI_FILES ${CVN_EMOJI_DIR}/emojis.webp ${CVN_EMOJI_DIR}/emojis-webp-map.json)
foreach(category people nature food activity travel objects symbols flags)
  list(APPEND CVN_EMOJI_FILES ${CVN_EMOJI_DIR}/categories/${category}.json)
endforeach()
add_custom_command(
  OUTPUT ${CVN_EMOJI_FILES}
  COMMAND ${CVN_NODE} ${PROJECT_SOURCE_DIR}/tools/emoji-sheet/emoji-list.mjs ${CVN_NPM_DIR}/node_modules
          ${CMAKE_BINARY_DIR}/tools/emoji-sheet/emoji-list.tsv
  COMMAND cvn_emoji_sheet ${CMAKE_BINARY_DIR}/tools/emoji-sheet/emoji-list.tsv ${CVN_EMOJI_FONT} ${CVN_EMOJI_DIR}
  DEPENDS ${CVN_NPM_DIR}/.installed ${PROJECT_SOURCE_DIR}/tools/emoji-sheet/emoji-list.mjs cvn_emoji_sheet
          ${CVN_EMOJI_FONT}
  COMMENT "Emoji sheet of the pages")
add_custom_target(cvn_emoji_sheet_files DEPENDS ${CVN_EMOJI_FILES})
list(APPEND CVN_PAGE_ART_FILES ${CVN_EMOJI_FILES})

# The client's own pages: resources/ and the artwork made at build time, with the npm libraries.
cvn_build_pages(cvn_pages SRC ${PROJECT_SOURCE_DIR}/resources ${CVN_PAGE_ART_DIR} LIBS DEPENDS ${CVN_PAGE_ART_FILES})
set(CVN_PAGES_DIR ${cvn_pages_DIR})
set(CVN_PAGES_STAMP ${cvn_pages_STAMP})
