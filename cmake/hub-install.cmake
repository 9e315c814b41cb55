# Where the centre hub installs, for its Debian package: the program in bin/.
# Its service, settings and manual page come from debian/.
include(GNUInstallDirs)
install(TARGETS tellavo-hub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
