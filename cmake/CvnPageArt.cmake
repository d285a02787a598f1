# Artwork of the pages that is made at build time rather than kept in resources/: Open Sans from the system's
# fonts-open-sans files, the flag map from famfamfam-flag-png, and our own spinners and pictures. The tree mirrors
# the archive: ${CVN_PAGE_ART_DIR}/fonts, ${CVN_PAGE_ART_DIR}/images and ${CVN_PAGE_ART_DIR}/ss-patterns.

set(CVN_PAGE_ART_DIR ${CMAKE_BINARY_DIR}/page-art)
set(CVN_OPEN_SANS_DIR /usr/share/fonts/truetype/open-sans CACHE PATH "Folder of the Open Sans font files")
set(CVN_FLAGS_DIR /usr/share/flags/countries/16x11 CACHE PATH "Folder of the 16 x 11 country flags")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(page_art_fonts)
foreach(pair "Regular;Regular" "Bold;Bold" "Semibold;SemiBold")
  list(GET pair 0 from)
  list(GET pair 1 to)
  set(out ${CVN_PAGE_ART_DIR}/fonts/OpenSans-${to}.ttf)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${CVN_OPEN_SANS_DIR}/OpenSans-${from}.ttf ${out}
    DEPENDS ${CVN_OPEN_SANS_DIR}/OpenSans-${from}.ttf
    COMMENT "Open Sans ${to}")
  list(APPEND page_art_fonts ${out})
endforeach()

add_custom_command(OUTPUT ${CVN_PAGE_ART_DIR}/images/all_flags.png
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/pages-art/flagmap.py ${CVN_FLAGS_DIR}
          ${CVN_PAGE_ART_DIR}/images/all_flags.png
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/pages-art/flagmap.py
  COMMENT "Flag map of the pages")

set(page_art_spinners)
foreach(name spinner spinner_black spinner_blue spinner_grey spinner_violet ellipsis preload28x28)
  list(APPEND page_art_spinners ${CVN_PAGE_ART_DIR}/images/${name}.gif)
endforeach()
add_custom_command(OUTPUT ${page_art_spinners}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/pages-art/spinners.py ${CVN_PAGE_ART_DIR}/images
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/pages-art/spinners.py
  COMMENT "Spinners of the pages")

set(page_art_pictures)
foreach(name cursors/pen.png cursors/eraser.png cursors/arrow.png logo/cvn-icon.png logo/ov-icon.png
             logo/plenaro-icon.png qr_code/phone_app_qr_code.png qr_code/phone_app_qr_code_ov.png
             qr_code/phone_app_qr_code_plenaro.png vb/none.png vb/blur.png app-store.png google-play.png
             whiteboard.png broadcaster.png choose_apps.png box.png sms.png)
  list(APPEND page_art_pictures ${CVN_PAGE_ART_DIR}/images/${name})
endforeach()
list(APPEND page_art_pictures ${CVN_PAGE_ART_DIR}/ss-patterns/background.jpg
                              ${CVN_PAGE_ART_DIR}/ss-patterns/text.png)
add_custom_command(OUTPUT ${page_art_pictures}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/pages-art/pictures.py ${CVN_PAGE_ART_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/pages-art/pictures.py
  COMMENT "Pictures of the pages")

set(CVN_PAGE_ART_FILES ${page_art_fonts} ${CVN_PAGE_ART_DIR}/images/all_flags.png ${page_art_spinners}
                       ${page_art_pictures})
add_custom_target(cvn_page_art DEPENDS ${CVN_PAGE_ART_FILES})
