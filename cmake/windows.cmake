# The Windows build, cross-built with mingw-w64 (cmake/toolchain-mingw-w64.cmake):
# syncprobe.dll and syncprobe.exe need no DLL but the system's, the tests
# run under Wine, and `windows-zip` makes the release.

# libstdc++, libgcc and winpthread linked in, so that nothing else has to
# lie beside the DLL or the program.
add_link_options(-static)

# Programs beside the DLL, where Windows looks for it first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# M_PI and the other constants of <math.h>, which glibc gives by default.
add_compile_definitions(_USE_MATH_DEFINES)

# Tests (and their discovery) run the Windows programs under Wine, in a
# prefix of the build tree's own, quietly and without asking to install
# Mono or Gecko.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(WINE_PROGRAM wine)
  if(WINE_PROGRAM)
    set(SYNCPROBE_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PROJECT_BINARY_DIR}/wine-run
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE @ONLY)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
  else()
    message(STATUS "wine not found: the Windows tests can be built, not run")
  endif()
endif()

# The release: the DLL and the program without their debugging symbols,
# the DLL's import library and a .def file of its exports (for MSVC's
# lib /def), the header, the README, the licence and the notices.
function(syncprobe_windows_zip)
  set(name syncprobe-${PROJECT_VERSION}-windows-x64)
  set(stage ${PROJECT_BINARY_DIR}/zip/${name})
  set(zip ${PROJECT_BINARY_DIR}/${name}.zip)
  add_custom_target(windows-zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy
      $<TARGET_FILE:syncprobe> $<TARGET_LINKER_FILE:syncprobe> ${PROJECT_BINARY_DIR}/syncprobe.def
      $<TARGET_FILE:syncprobe_cli>
      ${PROJECT_SOURCE_DIR}/include/syncprobe.h
      ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICES
      ${stage}
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${stage}/$<TARGET_FILE_NAME:syncprobe>
            ${stage}/$<TARGET_FILE_NAME:syncprobe_cli>
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_BINARY_DIR}/zip
            ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${name}
    COMMAND ${CMAKE_COMMAND} -E echo "made ${zip}"
    DEPENDS syncprobe syncprobe_cli
    VERBATIM)
endfunction()
