# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The family-B firmware images are the machine maker's files and are not kept in
# the repository. Whichever of them lie in resource/firmware/voverezarid/ are
# listed in a resource file generated here and compiled into the program, at
#   :/firmware/resource/firmware/voverezarid/<file name>
# The resource file goes into the executable itself (LENSIVO_FIRMWARE_QRC is
# added to its sources): compiled into the static core library it would need
# Q_INIT_RESOURCE to be kept by the linker.
#
# The glob is re-checked at every build, so adding or removing an image
# re-runs the configuration by itself.

set(_lensivo_firmware_dir ${CMAKE_CURRENT_SOURCE_DIR}/resource/firmware/voverezarid)
# The firmware version the program is made for is written once, in the
# program's family-B protocol header; the image names carry it.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/model/pellumprotocol.h _lensivo_firmware_parts
     REGEX "static constexpr int Firmware(Major|Minor|Patch) = [0-9]+;")
set(_lensivo_firmware_version "")
foreach(_part IN LISTS _lensivo_firmware_parts)
  string(REGEX REPLACE ".*= ([0-9]+);.*" "\\1" _number "${_part}")
  list(APPEND _lensivo_firmware_version ${_number})
endforeach()
list(LENGTH _lensivo_firmware_version _parts)
if(NOT _parts EQUAL 3)
  message(FATAL_ERROR "model/pellumprotocol.h: the firmware version's three numbers were not found")
endif()
list(JOIN _lensivo_firmware_version "." _lensivo_firmware_version)
set(_lensivo_firmware_names PellumSTM_v${_lensivo_firmware_version}.mot
                            PellumESP_v${_lensivo_firmware_version}.bin)

set(_lensivo_firmware_patterns)
foreach(_name IN LISTS _lensivo_firmware_names)
  list(APPEND _lensivo_firmware_patterns ${_lensivo_firmware_dir}/${_name})
endforeach()
file(GLOB _lensivo_firmware_present CONFIGURE_DEPENDS ${_lensivo_firmware_patterns})

set(LENSIVO_FIRMWARE_QRC "")
if(_lensivo_firmware_present)
  set(_lensivo_qrc_entries "")
  foreach(_path IN LISTS _lensivo_firmware_present)
    get_filename_component(_name ${_path} NAME)
    string(REPLACE "&" "&amp;" _path "${_path}")
    string(REPLACE "<" "&lt;" _path "${_path}")
    string(APPEND _lensivo_qrc_entries
      "    <file alias=\"resource/firmware/voverezarid/${_name}\">${_path}</file>\n")
  endforeach()
  set(_lensivo_qrc ${CMAKE_CURRENT_BINARY_DIR}/firmware/lensivo_firmware.qrc)
  # Written through configure_file so that an unchanged list keeps its time
  # stamp and does not rebuild the resources.
  file(WRITE ${_lensivo_qrc}.in
    "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/firmware\">\n"
    "${_lensivo_qrc_entries}</qresource>\n</RCC>\n")
  configure_file(${_lensivo_qrc}.in ${_lensivo_qrc} COPYONLY)
  set(LENSIVO_FIRMWARE_QRC ${_lensivo_qrc})
  message(STATUS "Firmware images bundled: ${_lensivo_firmware_present}")
else()
  message(STATUS "Firmware images bundled: none (see resource/firmware/voverezarid/README.md)")
endif()
