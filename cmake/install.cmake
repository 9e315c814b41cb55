# Where the desktop build installs, for the Debian package (debian/rules runs
# this through debhelper) and for any other prefix: the program in bin/, its
# data in share/tellavo/ (found from bin/ as ../share/tellavo), the launcher,
# the icon, the AppStream record and the man page where desktops look for them.
include(GNUInstallDirs)
set(TELLAVO_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tellavo)
set(TELLAVO_LINUX_DIR ${PROJECT_SOURCE_DIR}/app/linux)
set(TELLAVO_LINUX_OUT ${CMAKE_BINARY_DIR}/linux)

configure_file(${TELLAVO_LINUX_DIR}/org.tellavo.Tellavo.metainfo.xml.in
               ${TELLAVO_LINUX_OUT}/org.tellavo.Tellavo.metainfo.xml @ONLY)
configure_file(${TELLAVO_LINUX_DIR}/tellavo.6.in ${TELLAVO_LINUX_OUT}/tellavo.6 @ONLY)

set(TELLAVO_ICON_SVG ${TELLAVO_LINUX_OUT}/tellavo.svg)
set(TELLAVO_ICON_PNG ${TELLAVO_LINUX_OUT}/tellavo.png)
add_custom_command(
  OUTPUT ${TELLAVO_ICON_SVG} ${TELLAVO_ICON_PNG}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make-icon --svg ${TELLAVO_ICON_SVG} --png ${TELLAVO_ICON_PNG}
          --size 256
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icon
  COMMENT "Drawing the icon"
  VERBATIM)
add_custom_target(tellavo_icons ALL DEPENDS ${TELLAVO_ICON_SVG} ${TELLAVO_ICON_PNG})

install(TARGETS tellavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Subset-Regular.otf ${TELLAVO_FONT_DIR}/OFL.txt
        DESTINATION ${TELLAVO_DATA_DIR}/assets/fonts)
install(FILES ${PROJECT_SOURCE_DIR}/RESEARCH_BASIS.md DESTINATION ${TELLAVO_DATA_DIR})
install(FILES ${TELLAVO_LINUX_DIR}/org.tellavo.Tellavo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TELLAVO_LINUX_OUT}/org.tellavo.Tellavo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TELLAVO_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TELLAVO_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${TELLAVO_LINUX_OUT}/tellavo.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
