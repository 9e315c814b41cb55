# Real-window tests: each suite plays copies of the built game in its own
# Xvfb with xdotool (tests/window/harness.py). Labelled "window".
#
# ctest never builds, so the first test builds the game: every suite needs
# it, and `ctest -R window.screen` alone still plays the current code.
set(tellavo_window_targets tellavo)
if(TARGET tellavo-hub)
  list(APPEND tellavo_window_targets tellavo-hub)  # the joined game's peer
endif()
add_test(NAME window.build_tellavo
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${tellavo_window_targets})
set_tests_properties(window.build_tellavo PROPERTIES
  LABELS window
  FIXTURES_SETUP tellavo_window_binary
  TIMEOUT 900)

# suite name -> ctest timeout in seconds; each is several times what the
# suite takes on an idle machine, as a loaded one stretches every frame.
set(tellavo_window_suites
  full_game 900
  leaving 600
  players 300
  pointer 600
  progress 300
  screen 300
  startup 300)
# A joined game against a real hub on loopback. centre: killed while it
# sends, a hub down, a revoked device, a pinned certificate. centre_join:
# joining from the management screen by a pasted link, leaving and joining again.
if(TARGET tellavo-hub)
  list(APPEND tellavo_window_suites
    centre 900
    centre_join 600)
endif()

while(tellavo_window_suites)
  list(POP_FRONT tellavo_window_suites suite timeout)
  set(tellavo_suite_hub)
  if(suite MATCHES "^centre")
    set(tellavo_suite_hub --hub $<TARGET_FILE:tellavo-hub>)
  endif()
  add_test(NAME window.${suite}
    COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_LIST_DIR}/test_${suite}.py
            --tellavo $<TARGET_FILE:tellavo> ${tellavo_suite_hub} --build-dir ${CMAKE_BINARY_DIR})
  set_tests_properties(window.${suite} PROPERTIES
    LABELS window
    FIXTURES_REQUIRED tellavo_window_binary
    TIMEOUT ${timeout}
    # The game and its X server keep about two cores busy.
    PROCESSORS 2)
endwhile()


# What the window shows, pixel for pixel, on each of its two paths: two games
# side by side in one X display wide enough for both.
find_package(GTest REQUIRED)
find_package(X11 REQUIRED)
add_executable(test_window_pixels ${CMAKE_CURRENT_LIST_DIR}/test_window_pixels.cpp)
target_link_libraries(test_window_pixels PRIVATE tellavo_app GTest::gtest_main X11::X11)
add_dependencies(test_window_pixels tellavo_fonts)
set_target_properties(test_window_pixels PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_test(NAME window.pixels
  COMMAND xvfb-run --auto-servernum --server-args=-screen\ 0\ 3000x1000x24\ -nolisten\ tcp
          $<TARGET_FILE:test_window_pixels>)
set_tests_properties(window.pixels PROPERTIES
  LABELS window
  ENVIRONMENT "SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy"
  TIMEOUT 300
  PROCESSORS 2)
