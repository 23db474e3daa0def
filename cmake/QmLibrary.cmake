# A library made of every source file below the calling folder: new units join the build
# by being added to the folder, so parallel work never edits the same list. EXCLUDE names files
# (relative to the calling folder) that belong to a program beside the library.
function(qm_glob_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK;BATCH;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
    qm_warnings(${name})
    # Batched once the folder's list file has run, so that the properties it sets on single files
    # afterwards (their own definitions) keep those files out of the batches.
    # (A deferred call reads its variables when it runs, so the values are written into it now.)
    set(batch)
    if(ARG_BATCH)
      set(batch "BATCH ${ARG_BATCH}")
    endif()
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qm_unity ${name} ${batch})")
  else()
    # Header-only for now; keeps the layering visible before the first unit lands.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()
