# Browser tests, run by the native build's ctest against a finished browser
# build: each serves it with scripts/serve-web and drives Debian's chromium
# through playwright-core (tests/web/node_modules, installed by scripts/setup).
# Labelled "browser"; a test finding no browser build reports itself skipped.
set(TELLAVO_WEB_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/web/web" CACHE PATH
    "Output directory of the browser build (tellavo.js, index.html, ...) that the browser tests load")

# The tests run Python (serve-web, web-dist, fontTools) as the build does.
set(TELLAVO_WEB_TEST_ENV "TELLAVO_WEB_DIR=${TELLAVO_WEB_BUILD_DIR};TELLAVO_PYTHON=${Python3_EXECUTABLE}")

find_program(TELLAVO_NODE node)
if(NOT TELLAVO_NODE)
  message(WARNING "node not found: the browser tests are not registered (run scripts/setup)")
  return()
endif()

add_test(NAME browser_smoke
  COMMAND ${TELLAVO_NODE} ${CMAKE_CURRENT_LIST_DIR}/smoke.test.mjs
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(browser_smoke PROPERTIES
  LABELS browser
  ENVIRONMENT "${TELLAVO_WEB_TEST_ENV}"
  SKIP_RETURN_CODE 77
  TIMEOUT 120
  # One chromium at a time keeps timings honest under ctest -j.
  RESOURCE_LOCK tellavo_browser)

# The page and the game's bridge to it, one ctest test per file.
# [name, file, timeout in seconds]
foreach(entry
    "browser_bridge;bridge.test.mjs;240"
    "browser_input;input.test.mjs;240"
    "browser_page;page.test.mjs;240"
    "browser_records;records.test.mjs;420"
    "browser_players;players.test.mjs;300"
    "browser_phone;phone.test.mjs;360"
    "browser_progress;progress.test.mjs;300"
    "browser_fit;fit.test.mjs;600"
    "browser_play;play.test.mjs;600"
    "browser_pacing;pacing.test.mjs;180"
    "browser_failure;failure.test.mjs;120"
    "browser_offline;offline.test.mjs;420")
  list(GET entry 0 name)
  list(GET entry 1 file)
  list(GET entry 2 timeout)
  add_test(NAME ${name}
    COMMAND ${TELLAVO_NODE} ${CMAKE_CURRENT_LIST_DIR}/${file}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(${name} PROPERTIES
    LABELS browser
    ENVIRONMENT "${TELLAVO_WEB_TEST_ENV}"
    SKIP_RETURN_CODE 77
    TIMEOUT ${timeout}
    RESOURCE_LOCK tellavo_browser)
endforeach()

# The same cases in each browser engine (engines.test.mjs), one ctest test an
# engine. Each writes its cases' outcomes to browser-engines/<engine>.txt in
# the build folder, which `make test` prints after the run.
set(TELLAVO_ENGINE_RESULTS "${CMAKE_BINARY_DIR}/browser-engines")
foreach(engine chromium firefox webkit)
  add_test(NAME browser_engine_${engine}
    COMMAND ${TELLAVO_NODE} ${CMAKE_CURRENT_LIST_DIR}/engines.test.mjs
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(browser_engine_${engine} PROPERTIES
    LABELS browser
    ENVIRONMENT "${TELLAVO_WEB_TEST_ENV};TELLAVO_ENGINE=${engine};TELLAVO_ENGINE_RESULTS=${TELLAVO_ENGINE_RESULTS}"
    SKIP_RETURN_CODE 77
    TIMEOUT 600
    RESOURCE_LOCK tellavo_browser)
endforeach()
# The served folder and its server, without a browser or a browser build.
add_test(NAME web_host
  COMMAND ${TELLAVO_NODE} ${CMAKE_CURRENT_LIST_DIR}/host.test.mjs
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(web_host PROPERTIES LABELS unit TIMEOUT 120 ENVIRONMENT "${TELLAVO_WEB_TEST_ENV}")
