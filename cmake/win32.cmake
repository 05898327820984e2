# The 32-bit Windows build: modules, substitute host, test libraries.
enable_language(RC)

if(NOT GAUGE_ARTWORK_TOOL)
  message(FATAL_ERROR "GAUGE_ARTWORK_TOOL (the native artwork tool) must be given")
endif()

# Reproducible images: no timestamps, no paths, no debug information.
set(CMAKE_C_FLAGS_RELEASE "-O2")
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
add_compile_options(-msse2 -mfpmath=sse -g0 -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
add_link_options(-Wl,--no-insert-timestamp -s)

add_subdirectory(runtime)
add_subdirectory(gauges)
if(EXISTS "${CMAKE_SOURCE_DIR}/host/CMakeLists.txt")
  add_subdirectory(host)
endif()
