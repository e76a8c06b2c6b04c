# Tags we write, read back by TagLib and mutagen; files tagged by other writers
# keep every other frame and their audio when we set TBPM.
file(GLOB CADMIRA_INTEROP_WRITE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/write_*_test.cpp)
if(TAGLIB_FOUND AND CADMIRA_INTEROP_WRITE_SOURCES)
  cadmira_add_gtest(NAME interop_write_tests
    SOURCES ${CADMIRA_INTEROP_WRITE_SOURCES}
    LIBS cadmira_id3v2 cadmira_test_support PkgConfig::TAGLIB PkgConfig::MPG123
    LABELS interop)
  target_include_directories(interop_write_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_definitions(interop_write_tests PRIVATE
    CADMIRA_WRITE_PEERS_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/write_peers.py")
  # set-bpm's own code path when it is built (it needs the Qt build); the same
  # library calls otherwise.
  if(TARGET cadmira_row_tag)
    target_link_libraries(interop_write_tests PRIVATE cadmira_row_tag)
    target_compile_definitions(interop_write_tests PRIVATE CADMIRA_HAVE_ROW_TAG=1)
  endif()
endif()
