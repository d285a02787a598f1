# Included by CTest after the journeys' suites file: every suite starts corvana-local-service on the tree's one
# journey port (the local program's service address is built in), so no two of them run at once.
# Input: CVN_JOURNEY_SUITES, the suites file.
if(EXISTS "${CVN_JOURNEY_SUITES}")
  file(STRINGS "${CVN_JOURNEY_SUITES}" lines REGEX "^add_test\\(")
  foreach(line IN LISTS lines)
    if(line MATCHES "^add_test\\(\\[=\\[([^]]+)\\]=\\]")
      set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES RESOURCE_LOCK cvn_journey_service_port)
    endif()
  endforeach()
endif()
