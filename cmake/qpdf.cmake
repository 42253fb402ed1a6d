# qpdf, which reads the sources, built from Debian 13's source of qpdf 12.2 (fetched through apt:
# qpdf_source.cmake) as a static library with qpdf's own cryptography, once for each user: it is
# kept in the user's cache folder with its source, and every build of Morvane (normal, sanitized,
# fuzzing) links the same one.
# Debian 12's libqpdf29 is qpdf 11.3: a copy of 200,000 pages takes it half as long again, and a
# fifth more memory. Its shared library also brings 25 libraries into every run (gnutls with
# p11-kit, nettle, gmp...), whose loading is a third of a run over one small file.
# The patches beside this file keep qpdf's reading from changing what a damaged file says, and let
# Morvane give back the memory of objects it is done with: README.md beside this file tells what
# each is for, and stamping/pdf/qpdf_extensions.cpp is the one file that calls what they add.
# Defines the imported target qpdf_static, and QPDF_NOTICE and QPDF_LICENSE, the files its
# licence asks to go with it.
include_guard(GLOBAL)

include(${CMAKE_CURRENT_LIST_DIR}/qpdf_source.cmake)
set(qpdf_patches ${CMAKE_CURRENT_LIST_DIR}/qpdf-repair-keeps-the-file.patch
  ${CMAKE_CURRENT_LIST_DIR}/qpdf-forgets-objects.patch)
# As Debian builds it, but without gnutls and with line tables only (a quarter of the size);
# position-independent, for Morvane's executables.
set(qpdf_options -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DBUILD_SHARED_LIBS=OFF
  -DBUILD_STATIC_LIBS=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DUSE_IMPLICIT_CRYPTO=OFF
  -DREQUIRE_CRYPTO_NATIVE=ON -DBUILD_DOC=OFF)

# A source, patches and set of options of their own build into a folder of their own.
set(qpdf_patch_text "")
foreach(patch IN LISTS qpdf_patches)
  file(READ ${patch} text)
  string(APPEND qpdf_patch_text "${text}")
endforeach()
string(SHA256 qpdf_key "${qpdf_sha256}${qpdf_patch_text}${qpdf_options}")
string(SUBSTRING ${qpdf_key} 0 12 qpdf_key)
set(qpdf_prefix ${qpdf_cache}/qpdf-${qpdf_version}-${qpdf_key})

function(qpdf_step what)
  execute_process(${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "qpdf ${qpdf_version}: ${what} failed:\n${out}")
  endif()
endfunction()

# Fetches (unless cached), patches and builds it in a folder beside its own, which becomes its own
# only when complete: a build that was cut off is started again, never used.
function(qpdf_build)
  set(work ${qpdf_prefix}.part)
  file(REMOVE_RECURSE ${work})
  message(STATUS "Building qpdf ${qpdf_version} into ${qpdf_prefix}, once for this user")
  qpdf_source(${work}/debian)
  file(ARCHIVE_EXTRACT INPUT ${qpdf_tarball} DESTINATION ${work})
  set(source ${work}/qpdf-${qpdf_version})
  foreach(patch IN LISTS qpdf_patches)
    qpdf_step("patching" COMMAND patch -p1 -i ${patch} WORKING_DIRECTORY ${source})
  endforeach()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  qpdf_step("configuring" COMMAND ${CMAKE_COMMAND} -S ${source} -B ${work}/build
    -G ${CMAKE_GENERATOR} ${qpdf_options})
  qpdf_step("building" COMMAND ${CMAKE_COMMAND} --build ${work}/build --target libqpdf
    --parallel ${cores})
  # The library, its headers, and the notices its licence asks every copy to carry.
  file(COPY ${source}/include DESTINATION ${work}/prefix)
  file(COPY ${work}/build/libqpdf/libqpdf.a DESTINATION ${work}/prefix/lib)
  file(COPY ${source}/NOTICE.md ${source}/LICENSE.txt DESTINATION ${work}/prefix/share)
  file(RENAME ${work}/prefix ${qpdf_prefix})
  file(REMOVE_RECURSE ${work})
endfunction()

file(MAKE_DIRECTORY ${qpdf_cache})
# Two configurations at once build it once.
file(LOCK ${qpdf_cache}/qpdf.lock TIMEOUT 1800)
if(NOT EXISTS ${qpdf_prefix}/lib/libqpdf.a)
  qpdf_build()
endif()
file(LOCK ${qpdf_cache}/qpdf.lock RELEASE)

find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
add_library(qpdf_static STATIC IMPORTED GLOBAL)
set_target_properties(qpdf_static PROPERTIES IMPORTED_LOCATION ${qpdf_prefix}/lib/libqpdf.a
  INTERFACE_INCLUDE_DIRECTORIES ${qpdf_prefix}/include)
target_link_libraries(qpdf_static INTERFACE ZLIB::ZLIB JPEG::JPEG)
set(QPDF_NOTICE ${qpdf_prefix}/share/NOTICE.md)
set(QPDF_LICENSE ${qpdf_prefix}/share/LICENSE.txt)
