# Installing on Linux, and the Debian package made from the installed tree (scripts/package):
# /usr/bin/qmrk, the desktop entry, the icon in the hicolor theme, the AppStream metainfo, the
# man page, and the copyright and changelog in /usr/share/doc/qmrk.
include(GNUInstallDirs)

set(QMRK_SCREENSHOT_URL "${QMRK_WEBSITE}/images/quellmark-main-window.png" CACHE STRING
    "Where docs/screenshot.png is published, for the software centres (metainfo)")
set(QMRK_MAINTAINER "Brindlewick <support@brindlewick.example>" CACHE STRING
    "Maintainer of the Debian package")
string(SUBSTRING "${QMRK_RELEASE_DATE}" 0 4 QMRK_COPYRIGHT_YEAR)
execute_process(COMMAND date -u -R -d "${QMRK_RELEASE_DATE} 12:00" OUTPUT_VARIABLE QMRK_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(linux_dir ${PROJECT_SOURCE_DIR}/resources/linux)
set(staged ${CMAKE_BINARY_DIR}/linux)
configure_file(${linux_dir}/quellmark.desktop.in ${staged}/${QMRK_APP_ID}.desktop @ONLY)
configure_file(${linux_dir}/quellmark.metainfo.xml.in ${staged}/${QMRK_APP_ID}.metainfo.xml @ONLY)
configure_file(${linux_dir}/copyright.in ${staged}/copyright @ONLY)
configure_file(${linux_dir}/qmrk.1.in ${staged}/qmrk.1 @ONLY)
configure_file(${linux_dir}/changelog.in ${staged}/changelog @ONLY)

# Debian wants the man page and the changelog compressed, without a name or time stamp inside.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed)
foreach(file qmrk.1 changelog)
  add_custom_command(OUTPUT ${staged}/${file}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${staged}/${file} > ${staged}/${file}.gz
    DEPENDS ${staged}/${file} VERBATIM)
  list(APPEND compressed ${staged}/${file}.gz)
endforeach()
add_custom_target(qmrk_linux_files ALL DEPENDS ${compressed})

install(TARGETS qmrk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compiler's version note, as Debian's own
# packages do.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qmrk\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(FILES ${staged}/${QMRK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${staged}/${QMRK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/quellmark.svg
        DESTINATION ${hicolor}/scalable/apps RENAME ${QMRK_APP_ID}.svg)
foreach(size ${QMRK_ICON_SIZES})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/quellmark-${size}.png
          DESTINATION ${hicolor}/${size}x${size}/apps RENAME ${QMRK_APP_ID}.png)
endforeach()
install(FILES ${staged}/qmrk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${staged}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qmrk)
if(NOT QMRK_INSTALLED_LAYOUT)
  install(CODE "message(WARNING \"This build keeps its data beside the executable, which an \
installed program cannot write: configure with -DQMRK_INSTALLED_LAYOUT=ON to install it.\")")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qmrk)
set(CPACK_PACKAGE_VENDOR Brindlewick)
set(CPACK_PACKAGE_CONTACT "${QMRK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "saves a screenshot whenever part of the screen changes")
set(CPACK_PACKAGE_DESCRIPTION
    "Quellmark watches one rectangle of the screen and, whenever the picture
inside it changes enough, saves a PNG of a second rectangle into a folder.
Around that: a sensitivity and a minimum interval, an auto-stop countdown,
single shots by button or system-wide hotkey, timed captures, and named
setting profiles.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QMRK_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries: the window is laid out in Arial, and Liberation Sans is the font with
# Arial's metrics on Debian. With only DejaVu Sans (a minimal system) rows are cut off.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation | fonts-liberation2")
# The folder opener and the browser (xdg-open), and the certificates of the update check.
# The screen on a Wayland desktop: Qt's Wayland platform, the desktop portal and PipeWire.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, ca-certificates, qt6-wayland, xdg-desktop-portal, pipewire")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
