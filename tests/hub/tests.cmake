# The hub's tests, labelled "hub": the plain parts (also "unit"), then the
# same API suite on SQLite and on a PostgreSQL 15 cluster of its own, then
# the real program over HTTP and TLS with its faults.
add_executable(test_hub_units ${CMAKE_CURRENT_LIST_DIR}/test_hub_units.cpp)
add_executable(test_hub_api ${CMAKE_CURRENT_LIST_DIR}/test_hub_api.cpp)
add_executable(test_staff_pages ${CMAKE_CURRENT_LIST_DIR}/test_staff_pages.cpp)
foreach(target test_hub_units test_hub_api test_staff_pages)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${target} PRIVATE tellavo_hub_core GTest::gtest GTest::gtest_main)
endforeach()
# One ctest test for the lot: gtest_discover_tests can't give a case two labels.
add_test(NAME HubUnits COMMAND test_hub_units)
set_tests_properties(HubUnits PROPERTIES LABELS "hub;unit")

set(with_postgres ${PROJECT_SOURCE_DIR}/scripts/with-postgres)
add_test(NAME HubApi.Sqlite COMMAND test_hub_api --gtest_filter=*/sqlite)
add_test(NAME HubApi.Postgresql COMMAND ${with_postgres} $<TARGET_FILE:test_hub_api> --gtest_filter=*/postgresql)
set_tests_properties(HubApi.Sqlite HubApi.Postgresql PROPERTIES LABELS hub TIMEOUT 600)
add_test(NAME StaffPages.Sqlite COMMAND test_staff_pages --gtest_filter=*/sqlite)
add_test(NAME StaffPages.Postgresql COMMAND ${with_postgres} $<TARGET_FILE:test_staff_pages> --gtest_filter=*/postgresql)
set_tests_properties(StaffPages.Sqlite StaffPages.Postgresql PROPERTIES LABELS hub TIMEOUT 600)

add_test(NAME HubHttp.Sqlite
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_LIST_DIR}/test_hub_http.py --hub $<TARGET_FILE:tellavo-hub>)
add_test(NAME HubHttp.Postgresql
  COMMAND ${with_postgres} ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_LIST_DIR}/test_hub_http.py --hub $<TARGET_FILE:tellavo-hub>)
set_tests_properties(HubHttp.Sqlite HubHttp.Postgresql PROPERTIES LABELS hub TIMEOUT 600)

# The staff's pages in Chromium and Firefox against the real program.
find_program(TELLAVO_HUB_NODE node)
if(TELLAVO_HUB_NODE)
  foreach(engine chromium firefox)
    add_test(NAME StaffPages.Browser.${engine}
      COMMAND ${TELLAVO_HUB_NODE} ${PROJECT_SOURCE_DIR}/tests/web/staff.test.mjs
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/web)
    set_tests_properties(StaffPages.Browser.${engine} PROPERTIES
      LABELS "hub;browser"
      ENVIRONMENT "TELLAVO_HUB=$<TARGET_FILE:tellavo-hub>;TELLAVO_ENGINE=${engine}"
      SKIP_RETURN_CODE 77
      TIMEOUT 300
      RESOURCE_LOCK tellavo_browser)
  endforeach()
endif()

# The game's page served by the real hub, joined and sending, in Chromium.
if(TELLAVO_HUB_NODE)
  add_test(NAME browser_hub_sync
    COMMAND ${TELLAVO_HUB_NODE} ${PROJECT_SOURCE_DIR}/tests/web/hub_sync.test.mjs
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/web)
  set_tests_properties(browser_hub_sync PROPERTIES
    LABELS "hub;browser"
    ENVIRONMENT "TELLAVO_HUB=$<TARGET_FILE:tellavo-hub>;TELLAVO_WEB_DIR=${TELLAVO_WEB_BUILD_DIR};TELLAVO_PYTHON=${Python3_EXECUTABLE}"
    SKIP_RETURN_CODE 77
    TIMEOUT 420
    RESOURCE_LOCK tellavo_browser)
endif()
