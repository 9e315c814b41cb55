# The two packages, tested as their users meet them: the Windows zip under
# Wine from a Hangul-named user folder, the Debian package unpacked and
# played by an unprivileged user. `make test` builds both packages first
# (make windows, make deb); a test finding no package reports itself skipped.
# The hub's package is tested as its administrator meets it, as a service.
# Labelled "package".
set(TELLAVO_WINDOWS_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/windows" CACHE PATH
    "Build directory of the Windows cross build, which holds its zip")
set(TELLAVO_DEB_DIR "${PROJECT_SOURCE_DIR}/build/deb" CACHE PATH "Where make deb leaves the Debian package")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE TELLAVO_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)

# The hub on loopback that the Windows build joins, where this build has one.
set(tellavo_windows_hub)
if(TARGET tellavo-hub)
  set(tellavo_windows_hub --hub $<TARGET_FILE:tellavo-hub>)
endif()
add_test(NAME package.windows
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_LIST_DIR}/test_windows.py
          --zip ${TELLAVO_WINDOWS_BUILD_DIR}/Tellavo-${PROJECT_VERSION}-win64.zip
          # Kept between runs: building a Wine prefix takes a while.
          --prefix ${CMAKE_BINARY_DIR}/wine-prefix
          --build-dir ${CMAKE_BINARY_DIR}
          ${tellavo_windows_hub})
add_test(NAME package.deb
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_LIST_DIR}/test_deb.py
          --deb ${TELLAVO_DEB_DIR}/tellavo_${PROJECT_VERSION}_${TELLAVO_DEB_ARCH}.deb
          --build-dir ${CMAKE_BINARY_DIR})
add_test(NAME package.deb-hub
  COMMAND /usr/bin/env python3 -B ${CMAKE_CURRENT_LIST_DIR}/test_deb_hub.py
          --deb ${TELLAVO_DEB_DIR}/tellavo-hub_${PROJECT_VERSION}_${TELLAVO_DEB_ARCH}.deb
          --game-deb ${TELLAVO_DEB_DIR}/tellavo_${PROJECT_VERSION}_${TELLAVO_DEB_ARCH}.deb)
set_tests_properties(package.windows package.deb package.deb-hub PROPERTIES
  LABELS package
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  PROCESSORS 2)
