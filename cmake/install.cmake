# Installing and packaging: `cmake --install` in the GNUInstallDirs layout
# (the shared library with its soname link, the header, the program, a
# pkg-config file, a CMake package and the Python module), and a Debian
# package through CPack when this is the top-level project.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The header's version macros are what a host compiles against; they must
# say what the package and the soname say.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/syncprobe.h _sp_version_lines
     REGEX "^#define SYNCPROBE_VERSION_(MAJOR|MINOR|PATCH) ")
set(_sp_header_version "")
foreach(_part MAJOR MINOR PATCH)
  set(_sp_value "?")
  foreach(_line IN LISTS _sp_version_lines)
    if(_line MATCHES "^#define SYNCPROBE_VERSION_${_part} +([0-9]+)")
      set(_sp_value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(APPEND _sp_header_version ${_sp_value})
endforeach()
list(JOIN _sp_header_version "." _sp_header_version)
if(NOT _sp_header_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/syncprobe.h declares version ${_sp_header_version}, "
    "CMakeLists.txt's project() says ${PROJECT_VERSION}: make them agree")
endif()

set(SYNCPROBE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/syncprobe)
# Debian's python3 reads /usr/lib/python3/dist-packages; under another prefix
# the module is found through PYTHONPATH.
set(SYNCPROBE_PYTHON_DIR "lib/python3/dist-packages" CACHE STRING
    "Where the Python module is installed (relative to the prefix, or absolute)")

# The program finds the library beside it, relative to its own place, so an
# installed tree or an unpacked package runs wherever it lies.
file(RELATIVE_PATH _sp_bin_to_lib
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
if(TARGET syncprobe_cli)
  set_target_properties(syncprobe_cli PROPERTIES
    INSTALL_RPATH "$ORIGIN/${_sp_bin_to_lib}")
  install(TARGETS syncprobe_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(TARGETS syncprobe EXPORT syncprobeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/syncprobe.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICES
              ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/python/syncprobe.py
  DESTINATION ${SYNCPROBE_PYTHON_DIR})

# pkg-config: paths relative to the .pc file itself, so that a tree installed
# under any prefix (or packaged for another one) describes itself rightly.
file(RELATIVE_PATH _sp_pc_to_prefix
     ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH _sp_prefix_to_lib ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH _sp_prefix_to_include
     ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
string(REGEX REPLACE "/$" "" _sp_pc_to_prefix "${_sp_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/syncprobe.pc.in
               ${PROJECT_BINARY_DIR}/syncprobe.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/syncprobe.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake: find_package(syncprobe) gives the imported target syncprobe::syncprobe.
install(EXPORT syncprobeTargets NAMESPACE syncprobe::
  DESTINATION ${SYNCPROBE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/syncprobeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/syncprobeConfig.cmake
  INSTALL_DESTINATION ${SYNCPROBE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/syncprobeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/syncprobeConfig.cmake
              ${PROJECT_BINARY_DIR}/syncprobeConfigVersion.cmake
  DESTINATION ${SYNCPROBE_CMAKE_DIR})

# ---- Debian package (cpack -G DEB) ---------------------------------------------
# Only for a build of its own: a project that includes this one packages itself.
if(SYNCPROBE_TOP_LEVEL)
  set(CPACK_PACKAGE_NAME syncprobe)
  set(CPACK_PACKAGE_VENDOR "the syncprobe developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "measures a StepMania/Etterna chart's #OFFSET against its song")
  set(CPACK_PACKAGE_DESCRIPTION
"syncprobe listens to a song, finds where its attacks fall around every beat\n\
of a StepMania or Etterna chart (.sm, .ssc) and suggests, or writes, the\n\
#OFFSET that puts the beats on the music. The package holds the program,\n\
the libsyncprobe shared library with its C header, pkg-config file and CMake\n\
package, and the Python module syncprobe.")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_PACKAGE_CONTACT "the syncprobe developers")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  # Runtime dependencies from the binaries (dpkg-shlibdeps); the program's
  # own library is found in the package through the program's RUNPATH.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A shlibs file (and the ldconfig trigger) for programs built against it.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  include(CPack)
endif()
