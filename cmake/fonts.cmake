# The program's own font faces, cut from Debian's Noto Sans CJK at build time
# and checked to hold every character of the program's texts.
set(TELLAVO_NOTO_REGULAR "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc" CACHE FILEPATH "Noto Sans CJK Regular collection")
set(TELLAVO_NOTO_BOLD "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc" CACHE FILEPATH "Noto Sans CJK Bold collection")

set(TELLAVO_FONT_DIR ${CMAKE_BINARY_DIR}/assets/fonts)
file(GLOB TELLAVO_TEXT_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.hpp
  ${PROJECT_SOURCE_DIR}/shared/*.cpp ${PROJECT_SOURCE_DIR}/shared/*.hpp
  ${PROJECT_SOURCE_DIR}/app/web/*.html ${PROJECT_SOURCE_DIR}/app/web/*.js)
set(TELLAVO_FONT_OUTPUTS
  ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Subset-Regular.otf
  ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Text-Regular.otf
  ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Text-Regular.woff
  ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Text-Bold.woff
  ${TELLAVO_FONT_DIR}/OFL.txt)
add_custom_command(
  OUTPUT ${TELLAVO_FONT_OUTPUTS}
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/make-font-subsets
          --regular ${TELLAVO_NOTO_REGULAR} --bold ${TELLAVO_NOTO_BOLD}
          --licence ${PROJECT_SOURCE_DIR}/app/assets/fonts/OFL.txt
          --out-dir ${TELLAVO_FONT_DIR} ${TELLAVO_TEXT_SOURCES}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-font-subsets ${TELLAVO_TEXT_SOURCES}
          ${PROJECT_SOURCE_DIR}/app/assets/fonts/OFL.txt
  COMMENT "Cutting the Korean font subsets"
  VERBATIM)
add_custom_target(tellavo_fonts DEPENDS ${TELLAVO_FONT_OUTPUTS})

