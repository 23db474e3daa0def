# Applied per target so that third-party headers found through the system keep their own rules.
function(qm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
