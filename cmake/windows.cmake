# The Windows package, included by app/CMakeLists.txt for the mingw-w64 build.
# The target tellavo_windows_zip writes ${CMAKE_BINARY_DIR}/Tellavo-<version>-win64.zip,
# one folder that runs where it is unpacked:
#
#   tellavo.exe            the game, linked statically (no DLLs beside it)
#   assets/fonts/          the program's face and its licence
#   RESEARCH_BASIS.md      what the game rests on
#   읽어보기.txt           how to start it, where its records go
#   licenses/              the licences of SDL2, SDL2_ttf, SDL2_image and freetype

# The icon Explorer shows for tellavo.exe, which SDL also gives the window:
# the program's first icon resource.
enable_language(RC)
set(TELLAVO_ICON_ICO ${CMAKE_BINARY_DIR}/windows/tellavo.ico)
set(TELLAVO_ICON_RC ${CMAKE_BINARY_DIR}/windows/tellavo.rc)
add_custom_command(
  OUTPUT ${TELLAVO_ICON_ICO}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make-icon --ico ${TELLAVO_ICON_ICO}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icon
  COMMENT "Drawing the program's icon"
  VERBATIM)
file(WRITE ${TELLAVO_ICON_RC} "1 ICON \"${TELLAVO_ICON_ICO}\"\n")
set_source_files_properties(${TELLAVO_ICON_RC} PROPERTIES OBJECT_DEPENDS ${TELLAVO_ICON_ICO})
target_sources(tellavo PRIVATE ${TELLAVO_ICON_RC})

set(TELLAVO_WINDOWS_PACKAGE Tellavo-${PROJECT_VERSION}-win64)
set(TELLAVO_WINDOWS_STAGE ${CMAKE_BINARY_DIR}/package/Tellavo)
set(TELLAVO_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${TELLAVO_WINDOWS_PACKAGE}.zip)
set(TELLAVO_WINDOWS_README ${PROJECT_SOURCE_DIR}/app/windows/읽어보기.txt)

add_custom_command(
  OUTPUT ${TELLAVO_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TELLAVO_WINDOWS_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TELLAVO_WINDOWS_STAGE}/assets/fonts ${TELLAVO_WINDOWS_STAGE}/licenses
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tellavo> ${TELLAVO_WINDOWS_STAGE}/
  COMMAND ${CMAKE_COMMAND} -E copy ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Subset-Regular.otf ${TELLAVO_FONT_DIR}/OFL.txt
          ${TELLAVO_WINDOWS_STAGE}/assets/fonts/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/RESEARCH_BASIS.md ${TELLAVO_WINDOWS_README}
          ${TELLAVO_WINDOWS_STAGE}/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${TELLAVO_WINDEPS}/share/licenses ${TELLAVO_WINDOWS_STAGE}/licenses
  COMMAND ${CMAKE_STRIP} ${TELLAVO_WINDOWS_STAGE}/tellavo.exe
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/pack-zip ${TELLAVO_WINDOWS_ZIP}
          ${CMAKE_BINARY_DIR}/package Tellavo
  DEPENDS tellavo tellavo_fonts ${TELLAVO_WINDOWS_README} ${PROJECT_SOURCE_DIR}/RESEARCH_BASIS.md
          ${PROJECT_SOURCE_DIR}/scripts/pack-zip ${TELLAVO_WINDEPS}/BUILDINFO.txt
  COMMENT "Packing ${TELLAVO_WINDOWS_PACKAGE}.zip"
  VERBATIM)
add_custom_target(tellavo_windows_zip ALL DEPENDS ${TELLAVO_WINDOWS_ZIP})
