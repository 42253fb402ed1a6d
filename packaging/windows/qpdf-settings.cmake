# Prints the qpdf that cmake/qpdf.cmake builds on Linux, one "NAME VALUE" line per list element,
# so that the Windows build takes the same version, source hash, patches and options:
#   cmake -DQPDF_CMAKE=cmake/qpdf.cmake -P packaging/windows/qpdf-settings.cmake
# Only the set() calls are evaluated, by CMake itself so that quoting reads as it does there;
# including the file would build qpdf for Linux.
file(READ ${QPDF_CMAKE} text)
get_filename_component(dir ${QPDF_CMAKE} DIRECTORY)
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${dir}" text "${text}")
foreach(var qpdf_version qpdf_sha256 qpdf_patches qpdf_options)
  if(text MATCHES "(^|\n)[ \t]*(set\\(${var}[ \t\n][^)]*\\))")
    cmake_language(EVAL CODE "${CMAKE_MATCH_2}")
  endif()
  foreach(value IN LISTS ${var})
    message("${var} ${value}")
  endforeach()
endforeach()
# Which Debian source package the Linux build takes its source from, where it names one.
if(text MATCHES "--suite[ \t\n]+\"?([a-z]+)")
  message("qpdf_suite ${CMAKE_MATCH_1}")
endif()
if(text MATCHES "qpdf=([0-9$][^ \t\n\")]*)")
  string(REPLACE "\${qpdf_version}" "${qpdf_version}" debian "${CMAKE_MATCH_1}")
  message("qpdf_debian ${debian}")
endif()
