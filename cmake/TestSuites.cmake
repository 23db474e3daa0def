# Read by ctest through a test program's include file: adds one test per GoogleTest suite of the
# program (QM_BINARY), run with --gtest_filter=Suite.*, and one per parameter of a value-parameterized
# suite (Suite.*/param: those run long, on whole corpus folders, and side by side). The list is taken
# again only when the program is newer than the copy kept in QM_LIST. Set by the caller: QM_BINARY,
# QM_LIST, QM_TIMEOUT, QM_WORKDIR, QM_ENV.
if(NOT EXISTS "${QM_BINARY}")
  get_filename_component(qm_name "${QM_BINARY}" NAME)
  add_test("${qm_name}_NOT_BUILT" "${QM_BINARY}")
  return()
endif()
if(NOT EXISTS "${QM_LIST}" OR "${QM_BINARY}" IS_NEWER_THAN "${QM_LIST}")
  execute_process(COMMAND "${QM_BINARY}" --gtest_list_tests WORKING_DIRECTORY "${QM_WORKDIR}"
                  OUTPUT_VARIABLE qm_out ERROR_VARIABLE qm_err RESULT_VARIABLE qm_rc TIMEOUT 120)
  if(NOT qm_rc EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${QM_BINARY} failed (${qm_rc}):\n${qm_out}\n${qm_err}")
  endif()
  file(WRITE "${QM_LIST}" "${qm_out}")
endif()
file(STRINGS "${QM_LIST}" qm_lines)
set(qm_suite "")
set(qm_groups "")
foreach(qm_line IN LISTS qm_lines)
  if(qm_line MATCHES "^([^ ]+)\\.")
    set(qm_suite "${CMAKE_MATCH_1}")
  elseif(qm_suite AND qm_line MATCHES "^  [^ /]+/([^ ]+)")
    set(qm_group "${qm_suite}/${CMAKE_MATCH_1}")
    set(qm_filter_${qm_group} "${qm_suite}.*/${CMAKE_MATCH_1}")
  elseif(qm_suite AND qm_line MATCHES "^  [^ ]")
    set(qm_group "${qm_suite}")
    set(qm_filter_${qm_group} "${qm_suite}.*")
  else()
    continue()
  endif()
  if(NOT DEFINED qm_count_${qm_group})
    list(APPEND qm_groups "${qm_group}")
    set(qm_count_${qm_group} 0)
  endif()
  math(EXPR qm_count_${qm_group} "${qm_count_${qm_group}} + 1")
endforeach()
foreach(qm_group IN LISTS qm_groups)
  add_test("${qm_group}" "${QM_BINARY}" "--gtest_filter=${qm_filter_${qm_group}}")
  set_tests_properties("${qm_group}" PROPERTIES WORKING_DIRECTORY "${QM_WORKDIR}" TIMEOUT "${QM_TIMEOUT}"
                                                ENVIRONMENT "${QM_ENV}")
  # A group of one test that skips shows as skipped; in a larger group the others' results stand
  # (skipped corpus tests are counted by the tests themselves, see scripts/corpus-skips.sh).
  if(qm_count_${qm_group} EQUAL 1)
    set_tests_properties("${qm_group}" PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endforeach()
