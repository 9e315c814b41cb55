# The simulated devices of the hub's load test and of its bench rows, built
# wherever the hub is, since the load test runs in every build.
add_executable(tellavo_hub_load ${CMAKE_CURRENT_LIST_DIR}/hub_load.cpp)
target_link_libraries(tellavo_hub_load PRIVATE tellavo_hub_core)
set_target_properties(tellavo_hub_load PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
