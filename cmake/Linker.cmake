# lld when the compiler can use it: the programs under the sanitizers carry some hundred megabytes of
# debug information each, and the default linker spends several times lld's CPU time on every test
# program, qmtool and the fuzz replay at each build, cached or not.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QM_HAVE_LLD)
if(QM_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# Outside the sanitizer builds every function gets a section of its own, so that a program's link can
# lay out the functions its short runs need side by side (qmtool's function-order.txt).
if(QM_HAVE_LLD AND NOT QM_SANITIZE AND NOT QM_TSAN AND NOT QM_FUZZ)
  add_compile_options(-ffunction-sections)
endif()
