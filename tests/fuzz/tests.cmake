# The event fuzzer and the soak run: short forms in every test run, long
# forms behind `make fuzz` and `make soak`.
add_library(tellavo_play_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/play_harness.cpp)
target_link_libraries(tellavo_play_harness PUBLIC tellavo_app)

add_executable(tellavo_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz_events.cpp)
target_link_libraries(tellavo_fuzz PRIVATE tellavo_play_harness)
add_executable(tellavo_soak ${CMAKE_CURRENT_LIST_DIR}/soak.cpp)
target_link_libraries(tellavo_soak PRIVATE tellavo_play_harness)
add_executable(tellavo_kill_player ${CMAKE_CURRENT_LIST_DIR}/kill_player.cpp)
target_link_libraries(tellavo_kill_player PRIVATE tellavo_app)
set_target_properties(tellavo_fuzz tellavo_soak tellavo_kill_player PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_test(NAME fuzz_events_short COMMAND tellavo_fuzz --seed 1 --events 8000)
add_test(NAME soak_short COMMAND tellavo_soak --frames 8000 --warm-up 3000 --allow-kb 1024)
add_test(NAME two_players_one_log
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/two_players.py $<TARGET_FILE:tellavo_fuzz>)
add_test(NAME kill_test_short
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/kill_test.py $<TARGET_FILE:tellavo_kill_player> --kills 24 --seed 7)
set_tests_properties(fuzz_events_short soak_short two_players_one_log kill_test_short PROPERTIES
  LABELS fuzz ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy" TIMEOUT 600)
