# One target, tellavo::sdl, carrying SDL2, SDL2_ttf and SDL2_image (and
# fontconfig natively). The browser build links the static libraries that
# scripts/build-webdeps made from Debian's sources, found under TELLAVO_WEBDEPS.
add_library(tellavo_sdl INTERFACE)
add_library(tellavo::sdl ALIAS tellavo_sdl)

if(EMSCRIPTEN)
  set(TELLAVO_WEBDEPS "/var/cache/tellavo-webdeps/current" CACHE PATH "Prefix of the browser SDL libraries")
  if(NOT EXISTS "${TELLAVO_WEBDEPS}/lib/libSDL2.a")
    message(FATAL_ERROR "No browser SDL libraries under ${TELLAVO_WEBDEPS}; run scripts/build-webdeps")
  endif()
  target_include_directories(tellavo_sdl INTERFACE "${TELLAVO_WEBDEPS}/include/SDL2" "${TELLAVO_WEBDEPS}/include")
  target_link_libraries(tellavo_sdl INTERFACE
    "${TELLAVO_WEBDEPS}/lib/libSDL2_image.a"
    "${TELLAVO_WEBDEPS}/lib/libSDL2_ttf.a"
    "${TELLAVO_WEBDEPS}/lib/libfreetype.a"
    "${TELLAVO_WEBDEPS}/lib/libSDL2.a")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_ttf SDL2_image fontconfig)
  target_link_libraries(tellavo_sdl INTERFACE PkgConfig::SDL2)
endif()
