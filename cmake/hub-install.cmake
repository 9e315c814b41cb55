# Where the centre hub installs, for its Debian package: the program in bin/.
# Its service, settings and manual page come from debian/.
include(GNUInstallDirs)
install(TARGETS tellavo-hub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The game's browser build, which the hub serves at / (scripts/build-deb puts it here).
if(TELLAVO_HUB_WEB_DIR)
  install(DIRECTORY ${TELLAVO_HUB_WEB_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tellavo-hub/web)
endif()
