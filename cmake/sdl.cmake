# One target, tellavo::sdl, carrying SDL2, SDL2_ttf and SDL2_image (and
# fontconfig natively). The browser build links the static libraries that
# scripts/build-webdeps made from Debian's sources, found under TELLAVO_WEBDEPS;
# the Windows build those of scripts/build-windeps, under TELLAVO_WINDEPS.
add_library(tellavo_sdl INTERFACE)
add_library(tellavo::sdl ALIAS tellavo_sdl)

# Stops with a hint when a static library that `script` builds into the
# prefix named by the variable `prefix_var` is missing.
function(tellavo_require_built_libs prefix_var script)
  foreach(lib ${ARGN})
    if(NOT EXISTS "${${prefix_var}}/lib/lib${lib}.a")
      message(FATAL_ERROR "No ${${prefix_var}}/lib/lib${lib}.a: run scripts/${script} "
                          "(or point ${prefix_var} at its prefix)")
    endif()
  endforeach()
endfunction()

if(EMSCRIPTEN)
  set(TELLAVO_WEBDEPS "/var/cache/tellavo-webdeps/current" CACHE PATH "Prefix of the browser SDL libraries")
  tellavo_require_built_libs(TELLAVO_WEBDEPS build-webdeps SDL2 SDL2_ttf SDL2_image freetype)
  target_include_directories(tellavo_sdl SYSTEM INTERFACE "${TELLAVO_WEBDEPS}/include/SDL2" "${TELLAVO_WEBDEPS}/include")
  # Order matters for static libraries: each before what it uses.
  target_link_libraries(tellavo_sdl INTERFACE
    "${TELLAVO_WEBDEPS}/lib/libSDL2_image.a"
    "${TELLAVO_WEBDEPS}/lib/libSDL2_ttf.a"
    "${TELLAVO_WEBDEPS}/lib/libfreetype.a"
    "${TELLAVO_WEBDEPS}/lib/libSDL2.a")
  # Those are our SDL: keep emcc from adding its JavaScript SDL 1 emulation
  # (-sUSE_SDL=1 is its default) and from looking for its ports (=2).
  target_link_options(tellavo_sdl INTERFACE -sUSE_SDL=0 -sUSE_SDL_TTF=0 -sUSE_SDL_IMAGE=0)
  # What emcc's own SDL2 port adds at link time: two JavaScript helpers that
  # SDL2's Emscripten audio code calls but declares nowhere. (Their names start
  # with "$", which no generator passes through a command line intact, hence
  # the file.)
  set(TELLAVO_SDL_JS_FUNCS ${CMAKE_BINARY_DIR}/sdl2-js-functions.json)
  file(WRITE ${TELLAVO_SDL_JS_FUNCS} "[\"\$autoResumeAudioContext\", \"\$dynCall\"]\n")
  target_link_options(tellavo_sdl INTERFACE "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${TELLAVO_SDL_JS_FUNCS}")
elseif(WIN32)
  set(TELLAVO_WINDEPS "/var/cache/tellavo-windeps/current" CACHE PATH "Prefix of the Windows SDL libraries")
  tellavo_require_built_libs(TELLAVO_WINDEPS build-windeps SDL2 SDL2main SDL2_ttf SDL2_image freetype)
  target_include_directories(tellavo_sdl SYSTEM INTERFACE "${TELLAVO_WINDEPS}/include/SDL2" "${TELLAVO_WINDEPS}/include")
  # SDL2main turns the Windows entry into main() with a UTF-8 argv. After the
  # libraries, the system DLLs SDL2 calls (its sdl2.pc names them).
  target_link_libraries(tellavo_sdl INTERFACE
    mingw32
    "${TELLAVO_WINDEPS}/lib/libSDL2main.a"
    "${TELLAVO_WINDEPS}/lib/libSDL2_image.a"
    "${TELLAVO_WINDEPS}/lib/libSDL2_ttf.a"
    "${TELLAVO_WINDEPS}/lib/libfreetype.a"
    "${TELLAVO_WINDEPS}/lib/libSDL2.a"
    m user32 gdi32 winmm imm32 ole32 oleaut32 version uuid advapi32 setupapi shell32 dinput8)
  # One self-contained program: no DLLs of the C++ runtime or of SDL to ship,
  # and a desktop program that opens no console window of its own.
  target_link_options(tellavo_sdl INTERFACE -static -mwindows)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_ttf SDL2_image fontconfig)
  target_link_libraries(tellavo_sdl INTERFACE PkgConfig::SDL2)
endif()
