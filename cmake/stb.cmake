# stb_vorbis (and stb_image_write for the command-line tool) come from
# Debian's libstb-dev. stb_vorbis is copied into the build tree and our own
# fixes from patches/stb_vorbis/ are applied to that copy, in name order.
# Header-only: the machine's copy serves every target, WebAssembly included.
find_path(STB_INCLUDE_DIR stb/stb_vorbis.h PATHS /usr/include REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(STB_VORBIS_DIR ${PROJECT_BINARY_DIR}/_deps/stb_vorbis)
file(GLOB STB_VORBIS_PATCHES ${PROJECT_SOURCE_DIR}/patches/stb_vorbis/*.patch)
list(SORT STB_VORBIS_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${STB_INCLUDE_DIR}/stb/stb_vorbis.h ${STB_VORBIS_PATCHES})

# The copy is made again only when its inputs changed (the header, or a
# patch's name or content): a fresh copy has a new time stamp and would
# recompile the two files that include it on every configure.
file(SHA256 ${STB_INCLUDE_DIR}/stb/stb_vorbis.h _stb_inputs)
foreach(_patch IN LISTS STB_VORBIS_PATCHES)
  file(SHA256 ${_patch} _hash)
  get_filename_component(_name ${_patch} NAME)
  string(APPEND _stb_inputs " ${_name}=${_hash}")
endforeach()
set(_stb_stamp ${STB_VORBIS_DIR}/inputs.txt)
set(_stb_previous "")
if(EXISTS ${_stb_stamp} AND EXISTS ${STB_VORBIS_DIR}/stb_vorbis.h)
  file(READ ${_stb_stamp} _stb_previous)
endif()

if(NOT _stb_previous STREQUAL _stb_inputs)
  file(REMOVE_RECURSE ${STB_VORBIS_DIR})
  file(MAKE_DIRECTORY ${STB_VORBIS_DIR})
  file(COPY ${STB_INCLUDE_DIR}/stb/stb_vorbis.h DESTINATION ${STB_VORBIS_DIR})
  foreach(_patch IN LISTS STB_VORBIS_PATCHES)
    execute_process(
      COMMAND patch --batch --forward --silent -p1 -i ${_patch}
      WORKING_DIRECTORY ${STB_VORBIS_DIR}
      RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      file(REMOVE_RECURSE ${STB_VORBIS_DIR})
      message(FATAL_ERROR "cannot apply ${_patch} to stb_vorbis.h:\n${_out}${_err}")
    endif()
  endforeach()
  # Written last, so that a copy left half-patched is never taken as done.
  file(WRITE ${_stb_stamp} "${_stb_inputs}")
endif()
