# The built-in font data of both libraries, generated at build time from Debian packages (see generate.py).
# A missing input stops the configure and names the package that provides it.
find_program(QM_FONTDATA_PYTHON NAMES python3 HINTS /usr/bin NO_DEFAULT_PATH)
if(NOT QM_FONTDATA_PYTHON)
  find_program(QM_FONTDATA_PYTHON NAMES python3 REQUIRED)
endif()
execute_process(COMMAND "${QM_FONTDATA_PYTHON}" -c "import fontTools" RESULT_VARIABLE qm_fonttools_missing
  OUTPUT_QUIET ERROR_QUIET)
if(qm_fonttools_missing)
  message(FATAL_ERROR "${QM_FONTDATA_PYTHON} cannot import fontTools: install the Debian package python3-fonttools")
endif()
foreach(input "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UTF32-H:poppler-data"
              "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm:fonts-urw-base35"
              "/usr/share/fonts/opentype/urw-base35/D050000L.otf:fonts-urw-base35"
              "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf:fonts-ipafont-gothic")
  string(REPLACE ":" ";" parts "${input}")
  list(GET parts 0 path)
  list(GET parts 1 package)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: install the Debian package ${package}")
  endif()
endforeach()

set(QM_FONTDATA_DIR "${CMAKE_BINARY_DIR}/fontdata" CACHE INTERNAL "the generated font data")
set(QM_FONTDATA_OUTPUTS "${QM_FONTDATA_DIR}/FontData.cpp" "${QM_FONTDATA_DIR}/fontdata.bin"
  "${QM_FONTDATA_DIR}/VRNDingbats.ttf")
add_custom_command(OUTPUT ${QM_FONTDATA_OUTPUTS}
  COMMAND "${QM_FONTDATA_PYTHON}" "${PROJECT_SOURCE_DIR}/tools/fontdata/generate.py"
    --source "${PROJECT_SOURCE_DIR}" --out "${QM_FONTDATA_DIR}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/fontdata/generate.py"
    "${PROJECT_SOURCE_DIR}/tools/fontdata/MacExpertEncoding.txt" "${PROJECT_SOURCE_DIR}/tools/fontdata/ExpertEncoding.txt"
    "${PROJECT_SOURCE_DIR}/tools/fontdata/LatinExtension.txt" "${PROJECT_SOURCE_DIR}/engine/core/text/Encoding.cpp"
  COMMENT "Generating the built-in font data"
  VERBATIM)
add_custom_target(fontdata DEPENDS ${QM_FONTDATA_OUTPUTS})
set_source_files_properties("${QM_FONTDATA_DIR}/FontData.cpp" PROPERTIES
  GENERATED TRUE OBJECT_DEPENDS "${QM_FONTDATA_DIR}/fontdata.bin")
install(FILES "${QM_FONTDATA_DIR}/VRNDingbats.ttf" "${PROJECT_SOURCE_DIR}/tools/fontdata/NOTICE"
  DESTINATION share/quillmark)
