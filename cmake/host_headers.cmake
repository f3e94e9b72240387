# Header-only libraries from the build machine's Debian packages (stb, CLI11,
# nlohmann-json) for a cross build. The cross compiler must not search
# /usr/include itself, where the build machine's C library lives, so each
# library's folder is linked into a folder of the build tree, which is what
# the cross build searches instead.
set(SYNCPROBE_HOST_HEADERS ${PROJECT_BINARY_DIR}/_deps/host-headers)

# Links /usr/include/NAME into SYNCPROBE_HOST_HEADERS, for each NAME.
function(syncprobe_host_headers)
  foreach(name IN LISTS ARGN)
    if(NOT EXISTS /usr/include/${name})
      message(FATAL_ERROR "/usr/include/${name} is missing: install it with scripts/install-deps")
    endif()
    file(MAKE_DIRECTORY ${SYNCPROBE_HOST_HEADERS})
    file(CREATE_LINK /usr/include/${name} ${SYNCPROBE_HOST_HEADERS}/${name} SYMBOLIC)
  endforeach()
endfunction()

# An imported target for a header-only package, as its CMake package would
# give it.
function(syncprobe_host_header_target target name)
  syncprobe_host_headers(${name})
  if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${SYNCPROBE_HOST_HEADERS})
  endif()
endfunction()
