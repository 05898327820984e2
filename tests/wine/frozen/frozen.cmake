# The frozen copies of shipped modules the host's own cases run on
# (frozen_rpm.cpp says why), into host/frozen/ under the shipped names.
# Included by host/CMakeLists.txt after host_fixture_gauge.
set(frozen "${CMAKE_SOURCE_DIR}/tests/wine/frozen")
foreach(module_define IN ITEMS "KD_71_RPM_1:FROZEN_FRONT" "KD_71_RPM_2:FROZEN_REAR")
  string(REPLACE ":" ";" module_define "${module_define}")
  list(GET module_define 0 module)
  list(GET module_define 1 define)
  host_fixture_gauge(Frozen_${module} "${frozen}/frozen_rpm.cpp" "${fixtures}/fault_gauge.def"
    "${frozen}/frozen_rpm.rc" "${fixtures}/check_version.rc")
  target_link_libraries(Frozen_${module} PRIVATE gauge_runtime)
  target_compile_definitions(Frozen_${module} PRIVATE ${define})
  set_target_properties(Frozen_${module} PROPERTIES OUTPUT_NAME "${module}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/frozen")
endforeach()
