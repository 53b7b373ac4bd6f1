# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# lensivo_layer(<folder> [LINKS <target>...] [PRIVATE_LINKS <target>...]
#               [SOURCES <file>...])
#
# Builds the folder <folder>/ of the source tree as the static library
# lensivo_<folder>. Its headers are reached as "<folder>/<name>.h" through an
# include directory of its own that holds nothing but a link to the folder,
# so a file sees only the folders of the libraries it links: including a
# header of a layer above it fails to compile. LINKS names the layers
# beneath (and the outside libraries) whose headers appear in this layer's
# headers; PRIVATE_LINKS those only its sources use, which then stay out of
# reach of the layers above.
function(lensivo_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "LINKS;PRIVATE_LINKS;SOURCES")
  set(_dir ${PROJECT_SOURCE_DIR}/${folder})
  file(GLOB _sources CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.h)
  list(FILTER _sources EXCLUDE REGEX ".*/main\\.cpp$")
  set(_include ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${_include})
  file(CREATE_LINK ${_dir} ${_include}/${folder} SYMBOLIC)
  add_library(lensivo_${folder} STATIC ${_sources} ${LAYER_SOURCES})
  target_include_directories(lensivo_${folder} PUBLIC ${_include})
  target_link_libraries(lensivo_${folder} PUBLIC ${LAYER_LINKS} PRIVATE ${LAYER_PRIVATE_LINKS})
endfunction()
