# The browser link of the tellavo executable, included by app/CMakeLists.txt
# when EMSCRIPTEN. Everything the page loads ends up in ${CMAKE_BINARY_DIR}/web/:
#
#   tellavo.js, tellavo.wasm   the game
#   tellavo.data               its preloaded file system, made from webfs/ (below)
#   index.html, *.js, *.css    the page, copied from app/web/ (all but pre.js)
#   fonts/*.woff, OFL.txt      the page's two faces and their licence
#
# scripts/serve-web serves that directory.

set(TELLAVO_WEB_OUTPUT_DIR ${CMAKE_BINARY_DIR}/web)
set(TELLAVO_WEBFS_DIR ${CMAKE_BINARY_DIR}/webfs)
set(TELLAVO_WEB_SOURCE_DIR ${PROJECT_SOURCE_DIR}/app/web)
set(TELLAVO_WEB_PRE_JS ${TELLAVO_WEB_SOURCE_DIR}/pre.js)
if(NOT DEFINED TELLAVO_FONT_DIR)
  set(TELLAVO_FONT_DIR ${CMAKE_BINARY_DIR}/assets/fonts)
endif()

# --- The preloaded file system ------------------------------------------------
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
# A clone has no icons folder while the game ships no icons (git keeps no empty folders).
set(copy_icons_command)
if(TELLAVO_WEB_ICONS)
  set(copy_icons_command COMMAND ${CMAKE_COMMAND} -E copy ${TELLAVO_WEB_ICONS} ${TELLAVO_WEBFS_DIR}/assets/icons/)
endif()
set(TELLAVO_WEBFS_STAMP ${CMAKE_BINARY_DIR}/webfs.stamp)
add_custom_command(
  OUTPUT ${TELLAVO_WEBFS_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TELLAVO_WEBFS_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TELLAVO_WEBFS_DIR}/assets/fonts ${TELLAVO_WEBFS_DIR}/assets/icons
  COMMAND ${CMAKE_COMMAND} -E copy ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Text-Regular.otf ${TELLAVO_WEBFS_DIR}/assets/fonts/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/RESEARCH_BASIS.md ${TELLAVO_WEBFS_DIR}/
  ${copy_icons_command}
  COMMAND ${CMAKE_COMMAND} -E touch ${TELLAVO_WEBFS_STAMP}
  DEPENDS ${TELLAVO_FONT_DIR}/NotoSansCJKkr-Text-Regular.otf
          ${PROJECT_SOURCE_DIR}/RESEARCH_BASIS.md
          ${TELLAVO_WEB_ICONS} ${TELLAVO_WEBFS_LIST}
  COMMENT "Gathering the browser's file system in webfs/"
  VERBATIM)
add_custom_target(tellavo_webfs DEPENDS ${TELLAVO_WEBFS_STAMP})
add_dependencies(tellavo_webfs tellavo_fonts)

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
foreach(name NotoSansCJKkr-Text-Regular.woff NotoSansCJKkr-Text-Bold.woff OFL.txt)
  add_custom_command(
    OUTPUT ${TELLAVO_WEB_OUTPUT_DIR}/fonts/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TELLAVO_WEB_OUTPUT_DIR}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy ${TELLAVO_FONT_DIR}/${name} ${TELLAVO_WEB_OUTPUT_DIR}/fonts/${name}
    DEPENDS ${TELLAVO_FONT_DIR}/${name}
    VERBATIM)
  list(APPEND TELLAVO_WEB_PAGE_OUTPUTS ${TELLAVO_WEB_OUTPUT_DIR}/fonts/${name})
endforeach()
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
  -sDISABLE_EXCEPTION_CATCHING=1     # the game does not throw
  -sDYNAMIC_EXECUTION=0              # no eval: the page's CSP allows none
  -lidbfs.js
  # The page reads the logs for its download links, and the progress
  # summary's text (tellavo_progress_summary) with UTF8ToString.
  -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString
  "SHELL:--pre-js \"${TELLAVO_WEB_PRE_JS}\""
  "SHELL:--preload-file \"${TELLAVO_WEBFS_DIR}@/\"")

# Size at the link: -Oz through wasm-opt, with its passes run until they change
# nothing more, and Emscripten's small allocator in place of dlmalloc.
target_link_options(tellavo PRIVATE -Oz -flto -sBINARYEN_EXTRA_PASSES=--converge -sMALLOC=emmalloc)
