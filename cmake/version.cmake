# The one version of the release, read from VERSION at the top of the tree:
# the modules' version resource, `gaugehost --version` and the archive's
# name all take it from here.
#   GAUGE_VERSION         1.0.0.0
#   GAUGE_VERSION_COMMAS  1, 0, 0, 0 (as a version resource writes it)
file(STRINGS "${CMAKE_SOURCE_DIR}/VERSION" GAUGE_VERSION LIMIT_COUNT 1)
string(STRIP "${GAUGE_VERSION}" GAUGE_VERSION)
# A version resource holds four numbers of 16 bits each.
if(NOT GAUGE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION must be four numbers, e.g. 1.0.0.0, not \"${GAUGE_VERSION}\"")
endif()
foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  if(part GREATER 65535)
    message(FATAL_ERROR "VERSION ${GAUGE_VERSION}: ${part} does not fit a version resource")
  endif()
endforeach()
string(REPLACE "." ", " GAUGE_VERSION_COMMAS "${GAUGE_VERSION}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/VERSION")
