# The native build: gauge code for unit tests, the artwork tool, the win32
# build as an external project, and every test.
include(ExternalProject)
enable_testing()

find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)

# Plain IEEE double arithmetic, as in the modules.
add_compile_options(-ffp-contract=off -fno-fast-math)

# The gauge code as the modules carry it, with a stand-in for the four
# Windows library services and the call log it shares with the tests' fake
# host; once plain, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. The callback sources are those
# gauges/modules.txt lists.
gauge_listed_sources(GAUGE_CALLBACK_SOURCES SOURCES)
set(GAUGE_NATIVE_SOURCES
  runtime/host_calls.cpp
  runtime/service_handler.cpp
  ${GAUGE_CALLBACK_SOURCES}
  tests/native/system_standin.cpp
  tests/native/call_log.cpp)
set(GAUGE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)

add_library(gauge_native STATIC ${GAUGE_NATIVE_SOURCES})
target_include_directories(gauge_native PUBLIC ${CMAKE_SOURCE_DIR})
# Optimised as the modules are, so that measured costs are theirs.
target_compile_options(gauge_native PRIVATE -Wall -Wextra -Werror -O2 -g)

add_library(gauge_native_sanitized STATIC ${GAUGE_NATIVE_SOURCES})
target_include_directories(gauge_native_sanitized PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(gauge_native_sanitized PRIVATE -Wall -Wextra -Werror)
target_compile_options(gauge_native_sanitized PUBLIC ${GAUGE_SANITIZE_FLAGS})
target_link_options(gauge_native_sanitized PUBLIC ${GAUGE_SANITIZE_FLAGS})

# The records every listed module ships (gauges/<NAME>/gauge.cpp), for the
# native tests and the bench: all eleven in one program, so each module's
# two shell names carry its gauge name (kGaugeModule_<NAME>,
# ServiceHandler_<NAME>); tests/native/shipped_records.cpp gives each its
# ServiceHandler stand-in and its own service state.
set(GAUGE_NATIVE_RECORD_SOURCES tests/native/shipped_records.cpp)
foreach(name IN LISTS GAUGE_SHIPPED_MODULES)
  set_source_files_properties(gauges/${name}/gauge.cpp PROPERTIES
    COMPILE_DEFINITIONS "kGaugeModule=kGaugeModule_${name};ServiceHandler=ServiceHandler_${name}")
  list(APPEND GAUGE_NATIVE_RECORD_SOURCES gauges/${name}/gauge.cpp)
endforeach()

add_library(gauge_native_records STATIC ${GAUGE_NATIVE_RECORD_SOURCES})
target_link_libraries(gauge_native_records PUBLIC gauge_native gauge_shipped_modules)
target_compile_options(gauge_native_records PRIVATE -Wall -Wextra -Werror -O2 -g)

add_library(gauge_native_records_sanitized STATIC ${GAUGE_NATIVE_RECORD_SOURCES})
target_link_libraries(gauge_native_records_sanitized PUBLIC gauge_native_sanitized
  gauge_shipped_modules)
target_compile_options(gauge_native_records_sanitized PRIVATE -Wall -Wextra -Werror)

# The list for C++: gauges/shipped_modules.h (every gauge.h) and
# gauges/shipped_artwork.h (every artwork.h), generated from the list.
gauge_write_shipped_headers("${CMAKE_BINARY_DIR}/generated")
add_library(gauge_shipped_modules INTERFACE)
target_include_directories(gauge_shipped_modules INTERFACE "${CMAKE_BINARY_DIR}/generated")

add_subdirectory(artwork)
add_subdirectory(tools/artwork)
add_subdirectory(tools/gallery)
add_subdirectory(bench)

set(GAUGE_WIN32_DIR "${CMAKE_BINARY_DIR}/win32")
ExternalProject_Add(win32
  SOURCE_DIR "${CMAKE_SOURCE_DIR}"
  BINARY_DIR "${GAUGE_WIN32_DIR}"
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/i686-w64-mingw32.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${GAUGE_DIST_DIR}
    -DGAUGE_DIST_DIR=${GAUGE_DIST_DIR}
    -DGAUGE_ARTWORK_TOOL=$<TARGET_FILE:gauge-artwork>
  BUILD_ALWAYS TRUE
  DEPENDS gauge-artwork
  USES_TERMINAL_BUILD TRUE)

add_subdirectory(tests)
