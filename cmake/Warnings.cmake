# Applied per target so that third-party headers found through the system keep their own rules.
function(qm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 at -O2 warns -Wrestrict inside std::string's own copy for ordinary assignments and
  # concatenations, a false positive mended in GCC 13: it names no fault of ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
endfunction()
