# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# Programs made from a folder's <prefix><name>.cpp files (tests, benchmarks,
# fuzz targets) each link only what they exercise, looked up in a table of
# rows "<name> <libraries separated by commas>".

# Sets out_var to the libraries of the row for name in the list named table;
# a program without a row stops the configuration, naming the file to fix.
function(lensivo_links_of table name source out_var)
  list(FIND ${table} ${name} _at)
  if(_at LESS 0)
    file(RELATIVE_PATH _file ${PROJECT_SOURCE_DIR} ${source})
    file(RELATIVE_PATH _lists ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
    message(FATAL_ERROR "${_file}: add it to ${table} in ${_lists}")
  endif()
  math(EXPR _at "${_at} + 1")
  list(GET ${table} ${_at} _links)
  string(REPLACE "," ";" _links "${_links}")
  set(${out_var} ${_links} PARENT_SCOPE)
endfunction()
