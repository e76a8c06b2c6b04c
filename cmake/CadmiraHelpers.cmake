# cadmira_add_gtest(NAME name SOURCES ... LIBS ... [QT_APPLICATION] [LABELS ...] [ENV ...]
#                   [TIMEOUT seconds])
# Builds one GoogleTest executable and registers its tests with CTest. Tests run
# with the offscreen Qt platform and the dummy SDL audio driver, and with a state
# folder of the build's own, so the journals of their saves never reach the user's.
# QT_APPLICATION runs them inside a QApplication, for tests of widgets.
function(cadmira_add_gtest)
  cmake_parse_arguments(T "QT_APPLICATION" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT_APPLICATION)
    target_link_libraries(${T_NAME} PRIVATE cadmira_qt_test_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${T_LABELS}"
      TIMEOUT ${T_TIMEOUT})
  # The environment is set after discovery, by a script of our own: gtest_discover_tests
  # flattens its PROPERTIES, so a list value there keeps only its first entry.
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake")
  file(WRITE "${env_script}"
    "if(DEFINED ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT\n"
    "    [==[QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state;${T_ENV}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
endfunction()
