# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The window texts in other languages: every translations/lensivo_<lang>.ts
# is compiled by lrelease into lensivo_<lang>.qm, and the .qm files are built
# into the program's resources under :/translations (see app/translations.h).
#
# The target `translations` (make translations) runs lupdate over the folders
# whose texts reach a window, adding new texts to every .ts file as
# unfinished and dropping texts that are gone; translate them, then build.

# The folders whose texts a user sees in a window.
# (Texts composed below the windows, in the context "MachineText", stay
# English where they are made, since they are logged too; the windows
# translate them where they show them: Translations::shown.)
set(LENSIVO_TRANSLATED_FOLDERS app ui model firmware behavior job machine vision)

file(GLOB LENSIVO_TS_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/translations/*.ts)
set(_qm_dir ${PROJECT_BINARY_DIR}/translations)
file(MAKE_DIRECTORY ${_qm_dir})
set_source_files_properties(${LENSIVO_TS_FILES} PROPERTIES OUTPUT_LOCATION ${_qm_dir})
qt5_add_translation(_qm_files ${LENSIVO_TS_FILES})

set(_qrc "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/translations\">\n")
foreach(_qm IN LISTS _qm_files)
  get_filename_component(_name ${_qm} NAME)
  string(APPEND _qrc "  <file alias=\"${_name}\">${_qm}</file>\n")
endforeach()
# One .ts file beside them, for the source texts themselves: the templates
# by which Translations::shown recognises a composed text.
list(LENGTH LENSIVO_TS_FILES _ts_count)
if(_ts_count GREATER 0)
  list(GET LENSIVO_TS_FILES 0 _first_ts)
  string(APPEND _qrc "  <file alias=\"sources.ts\">${_first_ts}</file>\n")
endif()
string(APPEND _qrc "</qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${_qm_dir}/lensivo_translations.qrc CONTENT "${_qrc}")
qt5_add_resources(LENSIVO_TRANSLATION_SOURCES ${_qm_dir}/lensivo_translations.qrc)

add_custom_target(translations
  COMMAND Qt5::lupdate -no-obsolete -locations none -I . ${LENSIVO_TRANSLATED_FOLDERS}
          -ts ${LENSIVO_TS_FILES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Updating the translations' texts from the sources"
  VERBATIM)
