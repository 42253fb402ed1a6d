# Installs Morvane as a desktop application (program, folder launcher, desktop entry, file
# managers' actions, icon, manual pages, licence, in the freedesktop and FHS places) and packages
# it as a .deb with CPack.
# Included from the top level, after the morvane target.
include(GNUInstallDirs)
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# In bin, not libexec: the desktop entry names it without a path, so it must be on PATH.
install(PROGRAMS ${packaging_dir}/morvane-open-folder DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/morvane.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# File managers' actions on a folder: KDE's service menus, Nemo's actions, and the file-manager
# actions that Caja and PCManFM read. KDE runs a service menu's action only from a file that root
# owns or that is executable, as one installed under a prefix in the home folder must be. GNOME
# Files and Thunar read no action installed for all users; README and the manual pages give the
# steps for them.
install(PROGRAMS ${packaging_dir}/morvane-servicemenu.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus RENAME morvane.desktop)
install(FILES ${packaging_dir}/morvane.nemo_action
  DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
install(FILES ${packaging_dir}/morvane-fm-action.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/file-manager/actions RENAME morvane.desktop)
install(FILES ${packaging_dir}/morvane.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
include(${packaging_dir}/icons.cmake)

# Manual pages, in English and in Japanese, go out compressed, as Debian ships them; -n keeps the
# package reproducible.
set(man_pages)
foreach(language IN ITEMS en ja)
  if(language STREQUAL en)
    set(source ${packaging_dir}/morvane.1.in)
    set(man_subdir man1)
  else()
    set(source ${packaging_dir}/morvane.${language}.1.in)
    set(man_subdir ${language}/man1)
  endif()
  set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man/${man_subdir})
  configure_file(${source} ${man_dir}/morvane.1 @ONLY)
  # The launcher's page is the program's: ".so man1/morvane.1" resolves within each language.
  configure_file(${packaging_dir}/morvane-open-folder.1 ${man_dir}/morvane-open-folder.1 COPYONLY)
  add_custom_command(
    OUTPUT ${man_dir}/morvane.1.gz ${man_dir}/morvane-open-folder.1.gz
    COMMAND gzip -9nkf morvane.1 morvane-open-folder.1
    DEPENDS ${man_dir}/morvane.1 ${man_dir}/morvane-open-folder.1
    WORKING_DIRECTORY ${man_dir}
    VERBATIM)
  list(APPEND man_pages ${man_dir}/morvane.1.gz ${man_dir}/morvane-open-folder.1.gz)
  install(FILES ${man_dir}/morvane.1.gz ${man_dir}/morvane-open-folder.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/${man_subdir})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${man_pages})

# The licence, in the machine-readable form Debian expects of /usr/share/doc/PACKAGE/copyright.
install(FILES ${packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changes of each release, compressed without a time stamp as Debian's policy asks, and what
# lintian is told about the one file that is executable on purpose.
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${packaging_dir}/changelog > ${changelog_gz}
  DEPENDS ${packaging_dir}/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${packaging_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME morvane)

# The program carries qpdf and ICU's character properties, linked in; their licences ask for
# their notices in every copy.
install(FILES ${QPDF_NOTICE} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME qpdf-NOTICE.md)
install(FILES ${QPDF_LICENSE} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME qpdf-LICENSE.txt)
string(REGEX MATCH "^[0-9]+" icu_major "${ICU_VERSION}")
find_file(ICU_COPYRIGHT copyright PATHS /usr/share/doc/libicu${icu_major} NO_DEFAULT_PATH)
if(ICU_COPYRIGHT)
  install(FILES ${ICU_COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME ICU-copyright)
else()
  message(WARNING "ICU's copyright notice was not found; the installation will lack it")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "stamp page numbers and a text label on every PDF in a folder")
# The summary above is the first line of the control field's Description; this is its body.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Morvane is a small desktop tool with one settings window in Japanese. It
writes, beside every PDF of the folder it is started in, a stamped copy
whose A4 pages show the source pages unmoved and unscaled, with page
numbers and/or a Japanese text label on top. Sources are never written.
A preview beside the settings shows a page as its copy will be while the
settings are typed. A file manager can open any folder with Morvane.")
set(MORVANE_PACKAGE_MAINTAINER "Morvane developers <maintainers@morvane.invalid>"
  CACHE STRING "Maintainer field of the .deb")
set(CPACK_PACKAGE_CONTACT ${MORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries (Qt 6, poppler's Qt 6 binding, the C++ runtime) come from
# dpkg-shlibdeps with their minimum versions; what is loaded at run time without being linked is
# named here: the platform plugins Qt needs to open a window, a font with Japanese glyphs for the
# window's texts and the label, and poppler's CMaps, without which the preview cannot show the
# label at all (its font is not embedded in the copies by default); and the two fonts that
# 「フォントを埋め込む」 embeds in the copies, read from their files at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, poppler-data, fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic, fonts-ipaexfont-gothic, fonts-liberation2")
# 「フォルダを開く」 asks xdg-open for the desktop's file manager; Qt's own dialogs speak Japanese
# with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
