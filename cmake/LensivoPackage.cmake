# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# What `make package` puts into the Debian package, and the package itself
# (CPack). Everything comes from packaging/; the version is the project's.
set(_in ${PROJECT_SOURCE_DIR}/packaging)
set(_out ${PROJECT_BINARY_DIR}/packaging)
set(LENSIVO_APP_ID com.lensivo.Lensivo)

install(TARGETS lensivo lensivo-sim RUNTIME DESTINATION bin)
install(FILES ${_in}/${LENSIVO_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${_in}/60-lensivo.rules DESTINATION lib/udev/rules.d)
install(FILES ${_in}/lensivo.svg DESTINATION share/icons/hicolor/scalable/apps)

# The man pages, with the version, compressed as Debian keeps them.
set(_generated "")
foreach(_program lensivo lensivo-sim)
  configure_file(${_in}/${_program}.1.in ${_out}/${_program}.1 @ONLY)
  add_custom_command(OUTPUT ${_out}/${_program}.1.gz
    COMMAND gzip -9n -c ${_out}/${_program}.1 > ${_out}/${_program}.1.gz
    DEPENDS ${_out}/${_program}.1 VERBATIM)
  list(APPEND _generated ${_out}/${_program}.1.gz)
  install(FILES ${_out}/${_program}.1.gz DESTINATION share/man/man1)
endforeach()

# The metainfo's releases come from the changelog, which goes into the package
# compressed, beside the copyright, where Debian keeps both.
set(_metainfo ${_out}/${LENSIVO_APP_ID}.metainfo.xml)
add_custom_command(OUTPUT ${_metainfo}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/metainfo-releases.sh ${_in}/changelog
          ${_in}/${LENSIVO_APP_ID}.metainfo.xml ${_metainfo} ${PROJECT_VERSION}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/metainfo-releases.sh ${_in}/changelog
          ${_in}/${LENSIVO_APP_ID}.metainfo.xml VERBATIM)
add_custom_command(OUTPUT ${_out}/changelog.gz
  COMMAND gzip -9n -c ${_in}/changelog > ${_out}/changelog.gz
  DEPENDS ${_in}/changelog VERBATIM)
list(APPEND _generated ${_metainfo} ${_out}/changelog.gz)
install(FILES ${_metainfo} DESTINATION share/metainfo)
install(FILES ${_in}/copyright ${_out}/changelog.gz DESTINATION share/doc/lensivo)

# The icon's fixed sizes, rendered from the SVG.
find_program(LENSIVO_RSVG_CONVERT rsvg-convert)
if(LENSIVO_RSVG_CONVERT)
  foreach(_size 16 24 32 48 64 128 256)
    set(_png ${_out}/icons/${_size}x${_size}/lensivo.png)
    file(MAKE_DIRECTORY ${_out}/icons/${_size}x${_size})
    add_custom_command(OUTPUT ${_png}
      COMMAND ${LENSIVO_RSVG_CONVERT} -w ${_size} -h ${_size} -o ${_png} ${_in}/lensivo.svg
      DEPENDS ${_in}/lensivo.svg VERBATIM)
    list(APPEND _generated ${_png})
    install(FILES ${_png} DESTINATION share/icons/hicolor/${_size}x${_size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: the package gets the SVG icon only")
endif()
add_custom_target(package-files ALL DEPENDS ${_generated})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lensivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Lensivo)
set(CPACK_PACKAGE_CONTACT "Lensivo maintainers <maintainers@lensivo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "connect a laser engraver and set its focus with live camera views")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Lensivo watches the USB serial ports for a laser engraver of either of its
two firmware families, keeps the machine's status current and, on the camera
machine, shows each camera picture three ways (whole, zoomed, Laplacian) so
the laser head's focus can be set live. Includes the lensivo-sim machine
simulator and a udev rule that gives the user at the seat access to the
machines' serial ports and keeps ModemManager away from them.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read off the binaries' shared libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (the buttons of its dialogs) in the user's language, beside
# Lensivo's translations; the program runs without them, in English there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qttranslations5-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_in}/postinst ${_in}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
