# lld when the compiler can use it: the programs under the sanitizers carry some hundred megabytes of
# debug information each, and the default linker spends several times lld's CPU time on every test
# program, qmtool and the fuzz replay at each build, cached or not.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QM_HAVE_LLD)
if(QM_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
