# Prints the qpdf that cmake/qpdf.cmake builds on Linux, one "NAME VALUE" line per list element,
# so that the Windows build takes the same source, patches and options:
#   cmake -DQPDF_CMAKE=cmake/qpdf.cmake -P packaging/windows/qpdf-settings.cmake
# What qpdf.cmake includes from beside it (qpdf_source.cmake: the version, its Debian source
# package and hash, the tarball's place in the cache) is made to be included alone, and is. Of
# qpdf.cmake itself only the set() calls of the patches and options are evaluated, by CMake so
# that quoting reads as it does there: including it would build qpdf for Linux.
get_filename_component(QPDF_CMAKE ${QPDF_CMAKE} ABSOLUTE)
file(READ ${QPDF_CMAKE} text)
get_filename_component(dir ${QPDF_CMAKE} DIRECTORY)
string(REGEX MATCHALL "include\\(\\\${CMAKE_CURRENT_LIST_DIR}/[A-Za-z0-9_.-]+\\.cmake\\)" includes
  "${text}")
foreach(line IN LISTS includes)
  string(REGEX REPLACE ".*/([A-Za-z0-9_.-]+\\.cmake)\\)" "\\1" name "${line}")
  include(${dir}/${name})
endforeach()
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${dir}" text "${text}")
foreach(var qpdf_patches qpdf_options)
  if(text MATCHES "(^|\n)[ \t]*(set\\(${var}[ \t\n][^)]*\\))")
    cmake_language(EVAL CODE "${CMAKE_MATCH_2}")
  endif()
endforeach()
foreach(var qpdf_version qpdf_sha256 qpdf_debian_suite qpdf_debian_version qpdf_tarball
    qpdf_patches qpdf_options)
  foreach(value IN LISTS ${var})
    message("${var} ${value}")
  endforeach()
endforeach()
