# The program's icon in the sizes task bars and menus ask for, rendered from morvane.svg at build
# time: the PNGs are installed into the hicolor theme beside the SVG, for desktops that draw no
# SVG, and built into the program as the icon of its window where no theme has one.
# Included from install.cmake, after the morvane target.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs)
foreach(size IN LISTS icon_sizes)
  set(png ${icon_dir}/morvane-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
      ${CMAKE_CURRENT_LIST_DIR}/morvane.svg
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/morvane.svg
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME morvane.png)
endforeach()
qt_add_resources(morvane morvane_icons PREFIX /icons BASE ${icon_dir} FILES ${icon_pngs})
