# The program's own font faces, cut from Debian's Noto Sans CJK at build time
# and checked to hold every character of the program's texts.
#
# Two steps keep an ordinary edit cheap: every edit of a source lists its
# characters again (quick), but the list is rewritten only when it changes,
# and only a changed list re-cuts the faces. Each face is rewritten only when
# its bytes change, so the embedded default face is not compiled again either.
set(TELLAVO_NOTO_REGULAR "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc" CACHE FILEPATH "Noto Sans CJK Regular collection")
set(TELLAVO_NOTO_BOLD "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc" CACHE FILEPATH "Noto Sans CJK Bold collection")

set(TELLAVO_FONT_DIR ${CMAKE_BINARY_DIR}/assets/fonts)
set(TELLAVO_FONT_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/make-font-subsets)
file(GLOB TELLAVO_TEXT_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.hpp
  ${PROJECT_SOURCE_DIR}/shared/*.cpp ${PROJECT_SOURCE_DIR}/shared/*.hpp
  ${PROJECT_SOURCE_DIR}/app/web/*.html ${PROJECT_SOURCE_DIR}/app/web/*.js)

# Make has no notion of an output left as it was: a rule whose output is older
# than its input runs on every build. So each step touches a stamp, and each
# output it rewrites only when it changes hangs off that stamp by a rule that
# does nothing; make then sees the output's own time and goes no further.
function(tellavo_outputs_of_stamp stamp)
  foreach(output ${ARGN})
    add_custom_command(OUTPUT ${output} COMMAND ${CMAKE_COMMAND} -E true DEPENDS ${stamp} VERBATIM)
  endforeach()
endfunction()

set(TELLAVO_TEXT_CHARACTERS ${CMAKE_BINARY_DIR}/generated/text-characters.txt)
set(TELLAVO_TEXT_CHARACTERS_STAMP ${CMAKE_BINARY_DIR}/generated/text-characters.stamp)
add_custom_command(
  OUTPUT ${TELLAVO_TEXT_CHARACTERS_STAMP}
  COMMAND ${Python3_EXECUTABLE} ${TELLAVO_FONT_SCRIPT} characters --out ${TELLAVO_TEXT_CHARACTERS}
          ${TELLAVO_TEXT_SOURCES}
  COMMAND ${CMAKE_COMMAND} -E touch ${TELLAVO_TEXT_CHARACTERS_STAMP}
  DEPENDS ${TELLAVO_FONT_SCRIPT} ${TELLAVO_TEXT_SOURCES}
  VERBATIM)
tellavo_outputs_of_stamp(${TELLAVO_TEXT_CHARACTERS_STAMP} ${TELLAVO_TEXT_CHARACTERS})

set(TELLAVO_FONT_FACES
  ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Subset-Regular.otf
  ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Text-Regular.otf
  ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Text-Regular.woff
  ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Text-Bold.woff
  ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Names-Regular.woff2)
set(TELLAVO_FONT_STAMP ${CMAKE_BINARY_DIR}/generated/font-faces.stamp)
add_custom_command(
  OUTPUT ${TELLAVO_FONT_STAMP}
  COMMAND ${Python3_EXECUTABLE} ${TELLAVO_FONT_SCRIPT} cut --characters ${TELLAVO_TEXT_CHARACTERS}
          --regular ${TELLAVO_NOTO_REGULAR} --bold ${TELLAVO_NOTO_BOLD} --out-dir ${TELLAVO_FONT_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${TELLAVO_FONT_STAMP}
  DEPENDS ${TELLAVO_FONT_SCRIPT} ${TELLAVO_TEXT_CHARACTERS}
  COMMENT "Cutting the Korean font subsets"
  VERBATIM)
tellavo_outputs_of_stamp(${TELLAVO_FONT_STAMP} ${TELLAVO_FONT_FACES})

# The licence the subsets are shared under.
add_custom_command(
  OUTPUT ${TELLAVO_FONT_DIR}/OFL.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/app/assets/fonts/OFL.txt ${TELLAVO_FONT_DIR}/OFL.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/app/assets/fonts/OFL.txt
  VERBATIM)

add_custom_target(tellavo_fonts DEPENDS ${TELLAVO_FONT_FACES} ${TELLAVO_FONT_DIR}/OFL.txt)
