# Helpers shared by every folder: subsystem folders are found by their own
# CMakeLists.txt, engine parts are collected into libtandrel, tests get one
# uniform environment.

# Adds every direct child folder of the current folder that holds a CMakeLists.txt.
function(kc_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Marks a static library as a part of libtandrel: it is linked whole into the
# shared library, so its exported functions are kept.
function(kc_engine_part target)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  set_property(GLOBAL APPEND PROPERTY KC_ENGINE_PARTS ${target})
endfunction()

# kc_add_gtest(NAME n SOURCES ... [LIBS ...] [LABELS ...] [QT] [X11] [TIMEOUT s] [ENV K=V ...])
#   QT   links the Qt test main (an application object exists before the tests run)
#   X11  the test needs a real X display (run under Xvfb); otherwise Qt runs offscreen
# Every test gets its own temporary HOME and XDG folders, so nothing touches the
# user's real files.
function(kc_add_gtest)
  cmake_parse_arguments(T "QT;X11" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KC_TEST_BIN_DIR})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE kc_qt_gtest_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock Threads::Threads ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE
    KC_BIN_DIR="${KC_BIN_DIR}" KC_SHARE_DIR="${KC_SHARE_DIR}"
    KC_TEST_BIN_DIR="${KC_TEST_BIN_DIR}" KC_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${CMAKE_COMMAND}
    -DHOME_DIR=${CMAKE_BINARY_DIR}/test-home/${T_NAME}
    -DTEST_EXE=$<TARGET_FILE:${T_NAME}>
    -P ${CMAKE_SOURCE_DIR}/cmake/RunTest.cmake)
  set(env ${T_ENV})
  if(NOT T_X11)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  else()
    list(APPEND T_LABELS x11)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ENVIRONMENT "${env}")
  if(T_X11)
    # One X server serves every X11 test: key grabs and injected input of one
    # test must not reach another.
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK x11_display)
  endif()
  if("engine" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY KC_ENGINE_TESTS ${T_NAME})
  endif()
endfunction()

# kc_add_fuzzer(NAME n SOURCES ... [LIBS ...] [SECONDS s]): a libFuzzer target,
# built only with KC_FUZZ=ON (clang); its test runs it for a short time.
function(kc_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT KC_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KC_TEST_BIN_DIR})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_test(NAME ${F_NAME} COMMAND $<TARGET_FILE:${F_NAME}> -max_total_time=${F_SECONDS} -timeout=10)
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 600)
  set_property(GLOBAL APPEND PROPERTY KC_FUZZERS ${F_NAME})
endfunction()

# Registers a static library as a part of the main program.
function(kc_client_part target)
  set_property(GLOBAL APPEND PROPERTY KC_CLIENT_PARTS ${target})
endfunction()
