# The release archive, gauges-<version>.zip in the build folder (`make
# package`; built by `make` too, it takes a second):
#   gauges-<version>/README.md        the designer's README (release/README.md)
#   gauges-<version>/LICENSE
#   gauges-<version>/SHA256SUMS       of every other file in the archive
#   gauges-<version>/gaugehost        the launcher (runs host/gaugehost.exe under Wine)
#   gauges-<version>/modules/*.gau    every module of gauges/modules.txt, as in dist/
#   gauges-<version>/host/gaugehost.exe
#   gauges-<version>/host/sound/sound-standin-<variant>.dll
#                                     the host's GaugeSound stand-ins, named
#                                     unlike the real library
#   gauges-<version>/examples/*/*.scn the designer's examples, release/examples/
#   gauges-<version>/examples/all-gauges.panel the example panel, its modules
#                                     named where they lie in the archive, and
#                                     examples/all-gauges.scn a scenario for it
#   gauges-<version>/docs/gallery.png, docs/panel.png, docs/preview.png,
#                                     docs/sheets/<GAUGE>.png
#
# The pictures are the ones `make refresh` draws into docs/. A gauge whose
# sheet is not drawn yet is packed without it, and every build says so and
# to run `make refresh`; release.archive and expectations.complete fail on it
# until then. A build never waits on a picture only `make refresh` draws.
#
# Written by cmake/make_archive.py, not by CPack: CPack's ZIP generator
# stores each file's inode change time and owner in the entries, so two
# builds never give the same bytes. The script stores the release commit's
# date, fixed modes and order instead, and rewrites the archive only when its bytes change.
find_program(GAUGE_PACKAGE_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(GAUGE_PACKAGE_NAME "gauges-${GAUGE_VERSION}")
set(GAUGE_PACKAGE_FILE "${CMAKE_BINARY_DIR}/${GAUGE_PACKAGE_NAME}.zip")

# The designer's examples (release/examples/): a commented tour of each gauge
# across its range, the map switch clicked, both oil pressure gauges, a
# first panel.
file(GLOB_RECURSE GAUGE_PACKAGE_EXAMPLES CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}/release/examples"
     "${CMAKE_SOURCE_DIR}/release/examples/*.scn" "${CMAKE_SOURCE_DIR}/release/examples/*.panel")
list(SORT GAUGE_PACKAGE_EXAMPLES)

# One line per file: ARCHIVE_PATH <tab> MODE <tab> SOURCE.
set(entries "")
macro(gauge_package_entry path mode source)
  string(APPEND entries "${path}\t${mode}\t${source}\n")
endmacro()
gauge_package_entry(README.md 644 "${CMAKE_SOURCE_DIR}/release/README.md")
gauge_package_entry(LICENSE 644 "${CMAKE_SOURCE_DIR}/LICENSE")
gauge_package_entry(gaugehost 755 "${CMAKE_SOURCE_DIR}/gaugehost")
foreach(module IN LISTS GAUGE_SHIPPED_MODULES)
  gauge_package_entry("modules/${module}.gau" 644 "${GAUGE_DIST_DIR}/${module}.gau")
endforeach()
gauge_package_entry(host/gaugehost.exe 644 "${GAUGE_DIST_DIR}/gaugehost.exe")
foreach(variant present no-terminate)
  gauge_package_entry("host/sound/sound-standin-${variant}.dll" 644
                      "${GAUGE_DIST_DIR}/sound/sound-standin-${variant}.dll")
endforeach()
foreach(example IN LISTS GAUGE_PACKAGE_EXAMPLES)
  gauge_package_entry("examples/${example}" 644 "${CMAKE_SOURCE_DIR}/release/examples/${example}")
endforeach()
# The example panel names its modules as they lie in the tree, ../dist/;
# in the archive they lie in ../modules/.
set(example_panel "${CMAKE_SOURCE_DIR}/examples/all-gauges.panel")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${example_panel}")
file(READ "${example_panel}" panel_text)
string(REPLACE "../dist/" "../modules/" panel_text "${panel_text}")
file(WRITE "${CMAKE_BINARY_DIR}/package/all-gauges.panel" "${panel_text}")
gauge_package_entry(examples/all-gauges.panel 644 "${CMAKE_BINARY_DIR}/package/all-gauges.panel")
gauge_package_entry(examples/all-gauges.scn 644 "${CMAKE_SOURCE_DIR}/examples/all-gauges.scn")
gauge_package_entry(docs/gallery.png 644 "${CMAKE_SOURCE_DIR}/docs/gallery.png")
gauge_package_entry(docs/panel.png 644 "${CMAKE_SOURCE_DIR}/docs/panel.png")
gauge_package_entry(docs/preview.png 644 "${CMAKE_SOURCE_DIR}/docs/preview.png")
# Looked at again at every build, so a sheet `make refresh` draws is packed
# at the next.
file(GLOB GAUGE_PACKAGE_SHEETS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/docs/sheets/*.png")
set(GAUGE_PACKAGE_NOTES "")
foreach(module IN LISTS GAUGE_SHIPPED_MODULES)
  set(sheet "${CMAKE_SOURCE_DIR}/docs/sheets/${module}.png")
  if(sheet IN_LIST GAUGE_PACKAGE_SHEETS)
    gauge_package_entry("docs/sheets/${module}.png" 644 "${sheet}")
  else()
    set(note "note: docs/sheets/${module}.png is not drawn yet, so the archive leaves it out: run make refresh")
    message(STATUS "${note}")
    list(APPEND GAUGE_PACKAGE_NOTES COMMAND "${CMAKE_COMMAND}" -E echo "${note}")
  endif()
endforeach()
set(GAUGE_PACKAGE_MANIFEST "${CMAKE_BINARY_DIR}/package/manifest.txt")
file(WRITE "${GAUGE_PACKAGE_MANIFEST}" "${entries}")

# After the win32 build has filled dist/; always run, quick when nothing changed.
add_custom_target(gauge_package ALL
  COMMAND "${GAUGE_PACKAGE_PYTHON3}" "${CMAKE_SOURCE_DIR}/cmake/make_archive.py"
          --manifest "${GAUGE_PACKAGE_MANIFEST}" --top "${GAUGE_PACKAGE_NAME}"
          --output "${GAUGE_PACKAGE_FILE}" --source-tree "${CMAKE_SOURCE_DIR}"
  ${GAUGE_PACKAGE_NOTES}
  DEPENDS win32
  COMMENT "Packing ${GAUGE_PACKAGE_NAME}.zip"
  VERBATIM)
