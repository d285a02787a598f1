# The engine events broadcaster, kept in a target of its own until the VoIP library takes it in.
add_library(cvn_voip_events STATIC ${CMAKE_CURRENT_LIST_DIR}/src/EventsBroadcaster.cpp)
target_include_directories(cvn_voip_events PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(cvn_voip_events PUBLIC cvn_common)
if(CVN_TESTS)
  add_executable(cvn_voip_events_tests ${CMAKE_CURRENT_LIST_DIR}/tests/EventsBroadcasterTest.cpp)
  target_link_libraries(cvn_voip_events_tests PRIVATE cvn_voip_events cvn_testing GTest::gmock)
  gtest_discover_tests(cvn_voip_events_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
