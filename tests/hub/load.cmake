# The load test: two hubs on one PostgreSQL cluster of its own, 200 simulated
# devices (bench/hub_load.cpp) at once. Labelled "hub".
add_test(NAME HubLoad.TwoHubsOnePostgresql
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-postgres ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_LIST_DIR}/test_hub_load.py
          --hub $<TARGET_FILE:tellavo-hub> --load $<TARGET_FILE:tellavo_hub_load>)
set_tests_properties(HubLoad.TwoHubsOnePostgresql PROPERTIES LABELS hub TIMEOUT 300 PROCESSORS 4)
