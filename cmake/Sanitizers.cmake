if(QM_SANITIZE)
  set(QM_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${QM_SAN_FLAGS})
  add_link_options(${QM_SAN_FLAGS})
  # Programs are linked at a fixed address: instrumented, each carries up to a million relative
  # relocations that the loader would otherwise apply at every start, and the tests start the test
  # programs and qmtool a few thousand times per run.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
endif()
if(QM_FUZZ)
  # Everything is built with coverage so libFuzzer can steer; the targets add the fuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QM_TSAN)
  # Its own build (`make tsan`): ThreadSanitizer cannot be combined with AddressSanitizer.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
