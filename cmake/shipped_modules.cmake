# The modules we ship, read from gauges/modules.txt (its head says the
# format and what adding a gauge means). Sets, for both builds:
#   GAUGE_SHIPPED_MODULES             the gauge names, in the list's order
#   GAUGE_MODULE_<NAME>_SOURCES       its callback sources (from the top of the tree)
#   GAUGE_MODULE_<NAME>_ARTWORK       its artwork sources (from the top of the tree)
#   GAUGE_MODULE_<NAME>_DESCRIPTION   its version resource's description
# A line that is not what the format says, or names a file that is not
# there, stops the configuration with the line's number.
set(GAUGE_MODULE_LIST "${CMAKE_SOURCE_DIR}/gauges/modules.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${GAUGE_MODULE_LIST}")

function(gauge_list_error number text)
  message(FATAL_ERROR "gauges/modules.txt:${number}: ${text}")
endfunction()

function(gauge_read_module_list)
  file(READ "${GAUGE_MODULE_LIST}" content)
  # CMake splits lists on ";": kept out of the way, and refused in a module line.
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(names "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(line MATCHES "<semicolon>")
      gauge_list_error(${number} "no \";\" in a module line, please")
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
      gauge_list_error(${number} "expected NAME | CALLBACK SOURCES | ARTWORK SOURCES | DESCRIPTION")
    endif()
    list(TRANSFORM fields STRIP)
    list(GET fields 0 name)
    list(GET fields 1 sources)
    list(GET fields 2 artwork)
    list(GET fields 3 description)
    if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9_]*$")
      gauge_list_error(${number} "\"${name}\" is not a gauge name")
    endif()
    if(name IN_LIST names)
      gauge_list_error(${number} "${name} is listed twice")
    endif()
    if(description STREQUAL "" OR description MATCHES "[\"\\\\]")
      gauge_list_error(${number} "${name}: a description without quotes or backslashes, please")
    endif()
    separate_arguments(sources UNIX_COMMAND "${sources}")
    separate_arguments(artwork UNIX_COMMAND "${artwork}")
    if(sources STREQUAL "" OR artwork STREQUAL "")
      gauge_list_error(${number} "${name}: callback and artwork sources are both needed")
    endif()
    foreach(file IN ITEMS gauges/${name}/gauge.h gauges/${name}/gauge.cpp
                          gauges/${name}/artwork.h ${sources} ${artwork})
      if(NOT EXISTS "${CMAKE_SOURCE_DIR}/${file}")
        gauge_list_error(${number} "${name}: no ${file}")
      endif()
    endforeach()
    list(APPEND names ${name})
    set(GAUGE_MODULE_${name}_SOURCES "${sources}" PARENT_SCOPE)
    set(GAUGE_MODULE_${name}_ARTWORK "${artwork}" PARENT_SCOPE)
    set(GAUGE_MODULE_${name}_DESCRIPTION "${description}" PARENT_SCOPE)
  endforeach()
  if(names STREQUAL "")
    message(FATAL_ERROR "gauges/modules.txt lists no module")
  endif()
  set(GAUGE_SHIPPED_MODULES "${names}" PARENT_SCOPE)
endfunction()

gauge_read_module_list()

# Every source the listed modules name under `kind` (SOURCES or ARTWORK),
# each once, in the order first listed.
function(gauge_listed_sources out kind)
  set(all "")
  foreach(name IN LISTS GAUGE_SHIPPED_MODULES)
    list(APPEND all ${GAUGE_MODULE_${name}_${kind}})
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# Writes the list for C++ into DIRECTORY/gauges/:
#   shipped_modules.h  includes every listed gauges/<NAME>/gauge.h and
#                      defines GAUGE_FOR_EACH_SHIPPED_MODULE(X), X(NAME) once
#                      per module in the list's order;
#   shipped_artwork.h  the same, with every gauges/<NAME>/artwork.h.
# Rewritten only when the list changes, so nothing rebuilds otherwise.
function(gauge_write_shipped_headers directory)
  set(head "// Written by cmake/shipped_modules.cmake from gauges/modules.txt, the one\n// list of the modules we ship: change the list, not this file.\n#pragma once\n\n#include <string_view>\n\n")
  set(modules_h "${head}")
  set(artwork_h "${head}#include \"gauges/shipped_modules.h\"\n")
  set(each "")
  foreach(name IN LISTS GAUGE_SHIPPED_MODULES)
    string(APPEND modules_h "#include \"gauges/${name}/gauge.h\"\n")
    string(APPEND artwork_h "#include \"gauges/${name}/artwork.h\"\n")
    string(APPEND each " \\\n  X(${name})")
  endforeach()
  string(APPEND modules_h "
// X(NAME) once for every shipped module, in the list's order.
#define GAUGE_FOR_EACH_SHIPPED_MODULE(X)${each}

// A folder's description carries the name the list gives it.
#define GAUGE_DESCRIPTION_NAME_MATCHES(name) \\
  static_assert(std::string_view(::name::kGauge.gauge_name) == #name);
GAUGE_FOR_EACH_SHIPPED_MODULE(GAUGE_DESCRIPTION_NAME_MATCHES)
#undef GAUGE_DESCRIPTION_NAME_MATCHES
")
  string(APPEND artwork_h "
// A folder's artwork carries the name the list gives it.
#define GAUGE_ARTWORK_NAME_MATCHES(name) \\
  static_assert(std::string_view(::name::kArtwork.gauge_name) == #name);
GAUGE_FOR_EACH_SHIPPED_MODULE(GAUGE_ARTWORK_NAME_MATCHES)
#undef GAUGE_ARTWORK_NAME_MATCHES
")
  file(CONFIGURE OUTPUT "${directory}/gauges/shipped_modules.h" CONTENT "${modules_h}" @ONLY)
  file(CONFIGURE OUTPUT "${directory}/gauges/shipped_artwork.h" CONTENT "${artwork_h}" @ONLY)
endfunction()
