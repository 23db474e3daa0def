find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(LIBIDN REQUIRED IMPORTED_TARGET libidn)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The font subsetter of the FontSub stand-in.
pkg_check_modules(HARFBUZZ_SUBSET REQUIRED IMPORTED_TARGET harfbuzz-subset)
find_package(Freetype REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
# Whole-buffer inflating, faster than zlib where a stream is only checked.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
if(QM_TESTS AND NOT QM_FUZZ)
  find_package(GTest REQUIRED)
endif()
find_package(Freetype REQUIRED)  # the stamp drawer at build time, and an oracle of the font tests
find_package(JPEG REQUIRED)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
# The application's windows and their tests (Widgets, Test; the offscreen and xcb platforms at run time).
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Test)

# Debian's static archives of the libraries above, where it ships them, so that a program start binds
# few shared libraries: with the shared ones (cairo's X11 chain, libtiff's codecs, OpenSSL, some 36 in
# all) the loader's symbol look-ups cost more than the work of a small command. Only the archive
# members a program calls are linked, so cairo's X11 surfaces stay out.
# The ThreadSanitizer build keeps the shared ones (its suppressions name cairo's library), and so does
# a build without lld: the archives' order on the link line is not one that GNU ld can resolve.
if(QM_TSAN OR NOT QM_HAVE_LLD)
  set(qm_static_default OFF)
else()
  set(qm_static_default ON)
endif()
option(QM_STATIC_DEPS "Link the libraries above from their static archives where Debian ships them" ${qm_static_default})
set(QM_STATIC_ARCHIVES "")
if(QM_STATIC_DEPS)
  # The archive lib<Name>.a, in ${out}; empty when it is not installed.
  function(qm_find_archive out name)
    find_library(QM_ARCHIVE_${name} NAMES lib${name}.a NO_CACHE)
    if(QM_ARCHIVE_${name})
      set(${out} "${QM_ARCHIVE_${name}}" PARENT_SCOPE)
      set_property(GLOBAL APPEND PROPERTY QM_STATIC_ARCHIVES "lib${name}.a")
    else()
      set(${out} "" PARENT_SCOPE)
    endif()
  endfunction()

  # Points the imported target at the archive of Name, linked with Deps (archives by name, targets, or
  # plain library names), when that archive and every archive Deps names are installed.
  function(qm_link_static target name)
    cmake_parse_arguments(ARG "" "" "ARCHIVES;DEPS" ${ARGN})
    qm_find_archive(main ${name})
    if(NOT main)
      return()
    endif()
    set(deps)
    foreach(dep IN LISTS ARG_ARCHIVES)
      qm_find_archive(archive ${dep})
      if(NOT archive)
        return()
      endif()
      list(APPEND deps "${archive}")
    endforeach()
    list(APPEND deps ${ARG_DEPS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${main};${deps}")
    else()
      get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
      foreach(config IN LISTS configs)
        if(config)
          set_target_properties(${target} PROPERTIES IMPORTED_LOCATION_${config} "${main}")
        endif()
      endforeach()
      set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${main}")
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${deps})
    endif()
  endfunction()

  qm_link_static(ZLIB::ZLIB z)
  qm_link_static(PkgConfig::LIBDEFLATE deflate)
  qm_link_static(PNG::PNG png16 DEPS ZLIB::ZLIB m)
  qm_link_static(JPEG::JPEG jpeg)
  qm_link_static(Freetype::Freetype freetype ARCHIVES brotlidec brotlicommon DEPS PNG::PNG ZLIB::ZLIB m)
  qm_link_static(PkgConfig::FONTCONFIG fontconfig ARCHIVES expat DEPS Freetype::Freetype Threads::Threads m)
  qm_link_static(PkgConfig::CAIRO cairo ARCHIVES pixman-1
                 DEPS PkgConfig::FONTCONFIG Freetype::Freetype PNG::PNG ZLIB::ZLIB Threads::Threads m)
  qm_link_static(TIFF::TIFF tiff ARCHIVES webp Lerc jbig zstd lzma deflate DEPS JPEG::JPEG ZLIB::ZLIB Threads::Threads m)
  qm_link_static(PkgConfig::OPENJP2 openjp2 DEPS Threads::Threads m)
  qm_link_static(PkgConfig::LIBIDN idn)
  qm_link_static(OpenSSL::Crypto crypto DEPS Threads::Threads ${CMAKE_DL_LIBS})

  # The archives' symbols are not exported from a program: a shared library loaded beside them (Qt's
  # own FreeType, the cairo the engine's cairo back end loads at run time) binds to its own copy, and
  # the two never share an object.
  get_property(QM_STATIC_ARCHIVES GLOBAL PROPERTY QM_STATIC_ARCHIVES)
  list(REMOVE_DUPLICATES QM_STATIC_ARCHIVES)
  if(QM_STATIC_ARCHIVES)
    list(JOIN QM_STATIC_ARCHIVES ":" qm_excluded)
    add_link_options("LINKER:--exclude-libs,${qm_excluded}")
  endif()
endif()
