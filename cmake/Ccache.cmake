find_program(QM_CCACHE ccache)
if(QM_CCACHE)
  # Paths below the source folder are hashed relative to it, so a clone in another folder (or another
  # worktree) hits the cache; CCACHE_BASEDIR set by the caller is replaced by this tree's. Depend mode
  # takes a unit's headers from the compiler's own dependency file instead of preprocessing every unit
  # a second time on a miss (half a second a unit here, a tenth of a cold build's overhead).
  set(QM_CCACHE_ENV "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" "CCACHE_DEPEND=1")
  set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env ${QM_CCACHE_ENV} "${QM_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env ${QM_CCACHE_ENV} "${QM_CCACHE}")
endif()
# Debug information, __FILE__ and the compile folder name the tree as "." instead of its absolute
# path: objects do not depend on where the checkout lies, and ccache does not hash the folder.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.")
