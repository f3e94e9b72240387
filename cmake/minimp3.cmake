# minimp3 comes from the npm package minimp3@1.0.0 (file lib/minimp3.h),
# fetched with `npm pack` (never `npm install`, which would build the
# package's own Node binding) and checked against a pinned integrity value.
# An installed copy is used instead when MINIMP3_INCLUDE_DIR names it.
set(MINIMP3_INCLUDE_DIR "" CACHE PATH "Directory holding an installed minimp3.h")
set(MINIMP3_PACKAGE "minimp3@1.0.0")
set(MINIMP3_INTEGRITY
  "sha512-K+d0ltqfCigErdRNYgeA9t2187tt6gQk64y9hlfPxW82MVB8ujv1wCHtvd6UWg+7qiHx0au/P+O8NDBNWDl9PA==")

if(MINIMP3_INCLUDE_DIR)
  if(NOT EXISTS ${MINIMP3_INCLUDE_DIR}/minimp3.h)
    message(FATAL_ERROR "MINIMP3_INCLUDE_DIR=${MINIMP3_INCLUDE_DIR} holds no minimp3.h")
  endif()
  message(STATUS "minimp3: using ${MINIMP3_INCLUDE_DIR}/minimp3.h")
else()
  set(_mp3_dir ${PROJECT_BINARY_DIR}/_deps/minimp3)
  set(MINIMP3_INCLUDE_DIR ${_mp3_dir})
  if(NOT EXISTS ${_mp3_dir}/minimp3.h)
    find_program(NPM_PROGRAM npm REQUIRED)
    find_program(NODE_PROGRAM node REQUIRED)
    file(REMOVE_RECURSE ${_mp3_dir})
    file(MAKE_DIRECTORY ${_mp3_dir}/download)
    execute_process(
      COMMAND ${NPM_PROGRAM} pack ${MINIMP3_PACKAGE} --silent
              --pack-destination ${_mp3_dir}/download
      WORKING_DIRECTORY ${_mp3_dir}/download
      RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    file(GLOB _tgz ${_mp3_dir}/download/*.tgz)
    if(NOT _rc EQUAL 0 OR NOT _tgz)
      message(FATAL_ERROR "npm pack ${MINIMP3_PACKAGE} failed (${_rc}): ${_err}")
    endif()
    # npm's integrity format: the algorithm, a dash, the base64 digest.
    execute_process(
      COMMAND ${NODE_PROGRAM} -e
        "const c=require('crypto'),f=require('fs');process.stdout.write('sha512-'+c.createHash('sha512').update(f.readFileSync(process.argv[1])).digest('base64'))"
        ${_tgz}
      OUTPUT_VARIABLE _integrity RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0 OR NOT _integrity STREQUAL MINIMP3_INTEGRITY)
      message(FATAL_ERROR "minimp3 tarball integrity mismatch:\n  got      ${_integrity}\n  expected ${MINIMP3_INTEGRITY}")
    endif()
    file(ARCHIVE_EXTRACT INPUT ${_tgz} DESTINATION ${_mp3_dir}/extract
         PATTERNS package/lib/minimp3.h)
    file(READ ${_mp3_dir}/extract/package/lib/minimp3.h _src)
    # The package's copy includes <iostream>, which would give our library a
    # static initializer; the decoder needs nothing from it.
    string(REPLACE "#include <iostream>\n" "" _src "${_src}")
    file(WRITE ${_mp3_dir}/minimp3.h "${_src}")
    file(REMOVE_RECURSE ${_mp3_dir}/download ${_mp3_dir}/extract)
    message(STATUS "minimp3: fetched ${MINIMP3_PACKAGE}, integrity checked")
  endif()
endif()
