# The browser link of the tellavo executable, included by app/CMakeLists.txt
# when EMSCRIPTEN. The link and the page's sources meet in ${CMAKE_BINARY_DIR}/stage/:
#
#   tellavo.js, tellavo.wasm   the game
#   tellavo.data               its preloaded file system, made from webfs/ (below),
#                              only while the game ships icons
#   index.html, *.js, *.css    the page, copied from app/web/ (all but pre.js),
#   sw.js, tellavo.webmanifest with its service worker and manifest
#   icon-192.png, icon-512.png the manifest's icons, from scripts/make-icon,
#   icon-maskable-512.png      and the one a home screen may crop
#   fonts/*.woff, *.woff2      the page's two faces, its names face and their licence,
#   and OFL.txt
#   RESEARCH_BASIS.md
#
# scripts/web-dist turns stage/ into ${CMAKE_BINARY_DIR}/web/, the folder
# scripts/serve-web serves and any static host can: hashed names, compressed
# copies, the worker's file list.

set(TELLAVO_WEB_OUTPUT_DIR ${CMAKE_BINARY_DIR}/stage)
set(TELLAVO_WEB_DIST_DIR ${CMAKE_BINARY_DIR}/web)
set(TELLAVO_WEBFS_DIR ${CMAKE_BINARY_DIR}/webfs)
set(TELLAVO_WEB_SOURCE_DIR ${PROJECT_SOURCE_DIR}/app/web)
set(TELLAVO_WEB_PRE_JS ${TELLAVO_WEB_SOURCE_DIR}/pre.js)
if(NOT DEFINED TELLAVO_FONT_DIR)
  set(TELLAVO_FONT_DIR ${CMAKE_BINARY_DIR}/assets/fonts)
endif()

# --- The preloaded file system ------------------------------------------------
# Only what the game reads at run time and has no copy of inside: the icons.
# Its default face is compiled in, so the file system carries no font.
# webfs/ is rebuilt from scratch whenever one of its sources changes, so a file
# removed from app/assets/icons does not linger in tellavo.data.
file(GLOB TELLAVO_WEB_ICONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/assets/icons/*)
# The list of icons, rewritten only when it changes: removing one rebuilds too.
set(TELLAVO_WEBFS_LIST ${CMAKE_BINARY_DIR}/webfs-icons.txt)
string(REPLACE ";" "\n" icon_list "${TELLAVO_WEB_ICONS}")
if(EXISTS ${TELLAVO_WEBFS_LIST})
  file(READ ${TELLAVO_WEBFS_LIST} old_icon_list)
endif()
if(NOT EXISTS ${TELLAVO_WEBFS_LIST} OR NOT old_icon_list STREQUAL "${icon_list}\n")
  file(WRITE ${TELLAVO_WEBFS_LIST} "${icon_list}\n")
endif()
# A clone has no icons folder while the game ships no icons (git keeps no empty
# folders); then there is no data file to download at all.
set(copy_icons_command)
set(TELLAVO_WEB_PRELOAD)
if(TELLAVO_WEB_ICONS)
  set(copy_icons_command COMMAND ${CMAKE_COMMAND} -E copy ${TELLAVO_WEB_ICONS} ${TELLAVO_WEBFS_DIR}/assets/icons/)
  set(TELLAVO_WEB_PRELOAD "SHELL:--preload-file \"${TELLAVO_WEBFS_DIR}@/\"")
endif()
# Without icons the game can load none, so it links no image decoder.
if(NOT TELLAVO_WEB_ICONS)
  target_compile_definitions(tellavo_app PRIVATE TELLAVO_WEB_WITHOUT_ICONS)
endif()
set(TELLAVO_WEBFS_STAMP ${CMAKE_BINARY_DIR}/webfs.stamp)
add_custom_command(
  OUTPUT ${TELLAVO_WEBFS_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TELLAVO_WEBFS_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TELLAVO_WEBFS_DIR}/assets/icons
  ${copy_icons_command}
  COMMAND ${CMAKE_COMMAND} -E touch ${TELLAVO_WEBFS_STAMP}
  DEPENDS ${TELLAVO_WEB_ICONS} ${TELLAVO_WEBFS_LIST}
  COMMENT "Gathering the browser's file system in webfs/"
  VERBATIM)
add_custom_target(tellavo_webfs DEPENDS ${TELLAVO_WEBFS_STAMP})

# --- The page -------------------------------------------------------------------
# Whatever app/web holds, subfolders included, but pre.js (built into
# tellavo.js instead) and hidden or editor backup files.
file(GLOB_RECURSE TELLAVO_WEB_PAGE_FILES CONFIGURE_DEPENDS LIST_DIRECTORIES false
  RELATIVE ${TELLAVO_WEB_SOURCE_DIR} ${TELLAVO_WEB_SOURCE_DIR}/*)
set(TELLAVO_WEB_PAGE_OUTPUTS)
foreach(name ${TELLAVO_WEB_PAGE_FILES})
  if(name STREQUAL "pre.js" OR name MATCHES "(^|/)\\." OR name MATCHES "(~|\\.swp|\\.orig|\\.rej)$")
    continue()
  endif()
  add_custom_command(
    OUTPUT ${TELLAVO_WEB_OUTPUT_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${TELLAVO_WEB_SOURCE_DIR}/${name} ${TELLAVO_WEB_OUTPUT_DIR}/${name}
    DEPENDS ${TELLAVO_WEB_SOURCE_DIR}/${name}
    VERBATIM)
  list(APPEND TELLAVO_WEB_PAGE_OUTPUTS ${TELLAVO_WEB_OUTPUT_DIR}/${name})
endforeach()
foreach(name NotoSansCJKkr-Text-Regular.woff NotoSansCJKkr-Text-Bold.woff NotoSansCJKkr-Names-Regular.woff2 OFL.txt)
  add_custom_command(
    OUTPUT ${TELLAVO_WEB_OUTPUT_DIR}/fonts/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TELLAVO_WEB_OUTPUT_DIR}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy ${TELLAVO_FONT_DIR}/${name} ${TELLAVO_WEB_OUTPUT_DIR}/fonts/${name}
    DEPENDS ${TELLAVO_FONT_DIR}/${name}
    VERBATIM)
  list(APPEND TELLAVO_WEB_PAGE_OUTPUTS ${TELLAVO_WEB_OUTPUT_DIR}/fonts/${name})
endforeach()
# The manifest's icons, drawn by the same script as the desktop icons.
foreach(size 192 512)
  add_custom_command(
    OUTPUT ${TELLAVO_WEB_OUTPUT_DIR}/icon-${size}.png
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make-icon --png ${TELLAVO_WEB_OUTPUT_DIR}/icon-${size}.png --size ${size}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icon
    COMMENT "Drawing the ${size} px icon for the web app manifest"
    VERBATIM)
  list(APPEND TELLAVO_WEB_PAGE_OUTPUTS ${TELLAVO_WEB_OUTPUT_DIR}/icon-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${TELLAVO_WEB_OUTPUT_DIR}/icon-maskable-512.png
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/make-icon --png ${TELLAVO_WEB_OUTPUT_DIR}/icon-maskable-512.png --size 512 --maskable
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icon
  COMMENT "Drawing the maskable icon for the web app manifest"
  VERBATIM)
list(APPEND TELLAVO_WEB_PAGE_OUTPUTS ${TELLAVO_WEB_OUTPUT_DIR}/icon-maskable-512.png)
add_custom_command(
  OUTPUT ${TELLAVO_WEB_OUTPUT_DIR}/RESEARCH_BASIS.md
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/RESEARCH_BASIS.md ${TELLAVO_WEB_OUTPUT_DIR}/RESEARCH_BASIS.md
  DEPENDS ${PROJECT_SOURCE_DIR}/RESEARCH_BASIS.md
  VERBATIM)
list(APPEND TELLAVO_WEB_PAGE_OUTPUTS ${TELLAVO_WEB_OUTPUT_DIR}/RESEARCH_BASIS.md)
add_custom_target(tellavo_web_page ALL DEPENDS ${TELLAVO_WEB_PAGE_OUTPUTS})
add_dependencies(tellavo_web_page tellavo_fonts)

# --- The link -------------------------------------------------------------------
set_target_properties(tellavo PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${TELLAVO_WEB_OUTPUT_DIR}
  SUFFIX .js
  # Relink when the pre-js or the preloaded files change.
  LINK_DEPENDS "${TELLAVO_WEB_PRE_JS};${TELLAVO_WEBFS_STAMP}")
foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  set_target_properties(tellavo PROPERTIES RUNTIME_OUTPUT_DIRECTORY_${config} ${TELLAVO_WEB_OUTPUT_DIR})
endforeach()
add_dependencies(tellavo tellavo_webfs tellavo_web_page)

# -Oz, without RTTI (nothing asks a type at run time) and as bitcode for one
# optimised link, on everything linked into the game, whatever the build type:
# it all downloads before the first frame. (Target options come after the
# build type's -O flags on the command line, and the last -O wins.)
function(tellavo_web_optimize_for_size target)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_property(done GLOBAL PROPERTY TELLAVO_WEB_OS_${target})
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY TELLAVO_WEB_OS_${target} TRUE)
  target_compile_options(${target} PRIVATE -Oz -fno-rtti -flto)
  get_target_property(deps ${target} LINK_LIBRARIES)
  foreach(dep ${deps})
    if(TARGET ${dep})
      get_target_property(aliased ${dep} ALIASED_TARGET)
      if(aliased)
        set(dep ${aliased})
      endif()
      tellavo_web_optimize_for_size(${dep})
    endif()
  endforeach()
endfunction()
tellavo_web_optimize_for_size(tellavo)

target_link_options(tellavo PRIVATE
  -sENVIRONMENT=web
  -sMODULARIZE=0
  -sALLOW_MEMORY_GROWTH=1
  -fwasm-exceptions                  # see below
  -sDYNAMIC_EXECUTION=0              # no eval: the page's CSP allows none
  -lidbfs.js
  # The page reads the logs for its download links and writes the centre's
  # record for its summary (FS), and reads the progress summary's text
  # (tellavo_progress_summary) with UTF8ToString.
  -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString
  "SHELL:--pre-js \"${TELLAVO_WEB_PRE_JS}\""
  ${TELLAVO_WEB_PRELOAD})
# Size at the link: -Oz through wasm-opt, with its passes run until they change
# nothing more, and Emscripten's small allocator in place of dlmalloc.
target_link_options(tellavo PRIVATE -Oz -flto -sBINARYEN_EXTRA_PASSES=--converge -sMALLOC=emmalloc)

# The game throws where it cannot start or go on (no window, no font), and the
# entry catches that to finish the open session and tell the page. WebAssembly's
# own exceptions cost nothing until something throws; every C++ object needs
# the flag; every one links tellavo_records, which passes it on.
target_compile_options(tellavo_records PUBLIC -fwasm-exceptions)

# A data file from an earlier link that had icons must not be shipped.
if(NOT TELLAVO_WEB_PRELOAD)
  add_custom_command(TARGET tellavo PRE_LINK
    COMMAND ${CMAKE_COMMAND} -E rm -f ${TELLAVO_WEB_OUTPUT_DIR}/tellavo.data
    VERBATIM)
endif()

# --- The served folder ----------------------------------------------------------
set(TELLAVO_WEB_DIST_STAMP ${CMAKE_BINARY_DIR}/web-dist.stamp)
add_custom_command(
  OUTPUT ${TELLAVO_WEB_DIST_STAMP}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/web-dist --replace ${TELLAVO_WEB_OUTPUT_DIR} ${TELLAVO_WEB_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${TELLAVO_WEB_DIST_STAMP}
  DEPENDS tellavo ${TELLAVO_WEB_PAGE_OUTPUTS} ${PROJECT_SOURCE_DIR}/scripts/web-dist ${PROJECT_SOURCE_DIR}/app/constants.hpp
  COMMENT "Writing the served folder web/"
  VERBATIM)
add_custom_target(tellavo_web_dist ALL DEPENDS ${TELLAVO_WEB_DIST_STAMP})
