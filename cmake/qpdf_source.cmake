# qpdf's source: the upstream tarball of Debian 13's source package of qpdf 12.2, fetched through
# apt (scripts/debian-source.sh), which checks the archive's signature and the files' hashes, and
# checked here against its SHA-256 too. The tarball is kept in the user's cache folder beside the
# qpdf built from it, so that a later build needs no network, and a machine without one needs
# only the tarball put there.
# Included by qpdf.cmake. Run on its own, it puts the tarball into this user's cache:
#   cmake -P cmake/qpdf_source.cmake
include_guard(GLOBAL)

set(qpdf_version 12.2.0)
# Debian 13 "trixie" carries this version; apt fetches it from that release whatever the
# machine's own.
set(qpdf_debian_suite trixie)
set(qpdf_debian_version 12.2.0-1)
set(qpdf_tarball_name qpdf_${qpdf_version}.orig.tar.gz)
set(qpdf_sha256 b3d1575b2218badc3549d6977524bb0f8c468c6528eebc8967bbe3078cf2cace)
set(qpdf_fetch_script ${CMAKE_CURRENT_LIST_DIR}/../scripts/debian-source.sh)
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(qpdf_cache $ENV{XDG_CACHE_HOME}/morvane)
else()
  set(qpdf_cache $ENV{HOME}/.cache/morvane)
endif()
set(qpdf_tarball ${qpdf_cache}/${qpdf_tarball_name})

# Makes sure the tarball is in the cache, fetching it through apt into the folder scratch where it
# is not (or where the one there is not qpdf's). Fails, saying which file to put where, when apt
# cannot give it.
function(qpdf_source scratch)
  set(found "")
  if(EXISTS ${qpdf_tarball})
    file(SHA256 ${qpdf_tarball} sha256)
    if(sha256 STREQUAL qpdf_sha256)
      return()
    endif()
    # Cut off, or another file under its name: of no use to any build.
    file(REMOVE ${qpdf_tarball})
    set(found "\nThe file there under its name was another, and is removed:\n  SHA-256: ${sha256}")
  endif()
  file(REMOVE_RECURSE ${scratch})
  file(MAKE_DIRECTORY ${scratch})
  execute_process(
    COMMAND ${qpdf_fetch_script} --suite ${qpdf_debian_suite} qpdf=${qpdf_debian_version} ${scratch}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(fetched ${scratch}/${qpdf_tarball_name})
  if(NOT failed)
    file(SHA256 ${fetched} sha256)
    if(NOT sha256 STREQUAL qpdf_sha256)
      set(failed 1)
      set(out "apt gave ${qpdf_tarball_name} with SHA-256 ${sha256}")
    endif()
  endif()
  if(failed)
    file(REMOVE_RECURSE ${scratch})
    string(STRIP "${out}" out)
    string(REPLACE "\n" "\n    " out "${out}")
    # Indented lines are printed as they are, not rewrapped.
    message(FATAL_ERROR "qpdf ${qpdf_version}: its source could not be fetched through apt, and "
      "is not in the cache.${found}\n"
      "Put this file into this folder, then configure again:\n"
      "  file:    ${qpdf_tarball_name}\n"
      "  SHA-256: ${qpdf_sha256}\n"
      "  folder:  ${qpdf_cache}/\n"
      "It is the upstream tarball of Debian's source package qpdf ${qpdf_debian_version} "
      "(Debian 13 \"${qpdf_debian_suite}\"). On a machine whose apt reaches Debian's archive, "
      "`scripts/debian-source.sh --suite ${qpdf_debian_suite} qpdf=${qpdf_debian_version} DIR` "
      "fetches it into DIR, and `cmake -P cmake/qpdf_source.cmake` into that machine's cache.\n"
      "apt said:\n"
      "    ${out}")
  endif()
  # Kept under its name only once whole.
  file(COPY_FILE ${fetched} ${qpdf_tarball}.part)
  file(RENAME ${qpdf_tarball}.part ${qpdf_tarball})
  file(REMOVE_RECURSE ${scratch})
endfunction()

get_filename_component(qpdf_script "${CMAKE_SCRIPT_MODE_FILE}" REALPATH)
if(CMAKE_SCRIPT_MODE_FILE AND qpdf_script STREQUAL CMAKE_CURRENT_LIST_FILE)
  file(MAKE_DIRECTORY ${qpdf_cache})
  file(LOCK ${qpdf_cache}/qpdf.lock TIMEOUT 1800)
  qpdf_source(${qpdf_cache}/${qpdf_tarball_name}.fetching)
  file(LOCK ${qpdf_cache}/qpdf.lock RELEASE)
  message(STATUS "${qpdf_tarball}")
endif()
