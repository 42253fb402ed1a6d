# Fails the build when a file of the stamping core includes a header of a layer it may not use,
# or anything of Qt. Each layer is a folder (or, at stamping/'s root, a few named files) and a
# library of its own; it may include its own headers and those of the layers listed for it here,
# which are the libraries it links. The run at stamping/'s root may use them all.
# Only stamping/platform/ calls the operating system: a system header anywhere else, in the core
# or in the window's files, fails the build too.
#   cmake -DSOURCE_DIR=<repository> -DSTAMP=<file written when the check passes> -P check_layers.cmake

cmake_policy(VERSION 3.25)

# Layer name, then the pattern of its files (paths relative to the repository), lowest first.
set(layers platform messages pdf appearances settings bundle stamps copy run)
set(files_platform "^stamping/platform/")
set(files_messages "^stamping/messages\\.(h|cpp)$")
set(files_pdf "^stamping/pdf/")
set(files_appearances "^stamping/appearances/")
set(files_settings "^stamping/(run_settings|decimal_digits)\\.(h|cpp)$")
set(files_bundle "^stamping/bundle/")
set(files_stamps "^stamping/stamps/")
set(files_copy "^stamping/copy/")
set(files_run "^stamping/[^/]+$")  # what is at the root and in none of the layers above

# The layers each may use besides itself.
set(uses_platform "")
set(uses_messages "")
set(uses_pdf platform messages)
set(uses_appearances pdf platform messages)
set(uses_settings messages)
set(uses_bundle settings messages)
set(uses_stamps bundle settings pdf platform messages)
set(uses_copy stamps bundle settings appearances pdf platform messages)
set(uses_run copy stamps bundle settings appearances pdf platform messages)

# The layer a path of the core belongs to, or "" when none.
function(layer_of path out)
  foreach(layer IN LISTS layers)
    if(path MATCHES "${files_${layer}}")
      set(${out} ${layer} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The system's own headers, which only the platform layer includes.
set(system_headers "^(unistd|fcntl|dirent|malloc|windows|io|direct)\\.h$|^sys/")

# A fault for each system header that file includes, which only the platform layer may.
function(check_system_headers file layer)
  if(layer STREQUAL "platform")
    return()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      string(TOLOWER "${header}" lowered)  # <Windows.h> as well
      if(lowered MATCHES "${system_headers}")
        list(APPEND faults "${file}: includes <${header}>, and only stamping/platform/ calls the operating system")
      endif()
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/stamping/*.h"
     "${SOURCE_DIR}/stamping/*.cpp" "${SOURCE_DIR}/stamping/*.inc")
foreach(file IN LISTS files)
  layer_of("${file}" layer)
  if(layer STREQUAL "")
    list(APPEND faults "${file}: in no layer: put it in one of stamping/'s folders")
    continue()
  endif()
  check_system_headers("${file}" "${layer}")
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z0-9_]*|Qt[A-Za-z0-9_/]*)[>/.]")
      list(APPEND faults "${file}: includes Qt (${CMAKE_MATCH_1}), and the stamping core stays free of Qt")
    elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      layer_of("${header}" used)
      if(used STREQUAL "")
        # A file of the same folder, named without it (a table such as japan1_coverage.inc).
        get_filename_component(folder "${file}" DIRECTORY)
        layer_of("${folder}/${header}" used)
      endif()
      if(used STREQUAL "")
        list(APPEND faults "${file}: includes \"${header}\", which is in no layer of the core")
      elseif(NOT used STREQUAL layer AND NOT used IN_LIST uses_${layer})
        list(APPEND faults "${file}: includes \"${header}\" of the ${used} layer, which the ${layer} layer may not use")
      endif()
    endif()
  endforeach()
endforeach()

# The window may include Qt and any layer of the core, but no system header either.
file(GLOB_RECURSE window_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/app/*.h"
     "${SOURCE_DIR}/app/*.cpp")
foreach(file IN LISTS window_files)
  check_system_headers("${file}" "window")
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The stamping core's layers are crossed:\n  ${text}")
endif()
file(WRITE "${STAMP}" "layers checked\n")
