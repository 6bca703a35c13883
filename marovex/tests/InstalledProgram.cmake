# The installation of a build: `cmake --install` into a prefix under a temporary folder puts there the program, its
# link in bin/ and the KORIN parameter definition tables beside the program, and nothing else; the installed
# program, started through the link, converts a KORIN file set (which it cannot read without those tables).
#   cmake -DBUILD_DIR=<build folder> -DKORIN_SAMPLE_WRITER=<korin_sample_writer> -P InstalledProgram.cmake
foreach(required BUILD_DIR KORIN_SAMPLE_WRITER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

set(temp "/tmp")
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temp "$ENV{TMPDIR}")
endif()
string(RANDOM LENGTH 12 suffix)
set(work "${temp}/marovex-install-test-${suffix}")
set(prefix "${work}/prefix")
file(MAKE_DIRECTORY "${work}/home")

# Ends the test with `message` after removing the temporary folder.
function(fail message)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "${message}")
endfunction()

# Runs a command; fails the test, with what it printed, unless it exits with 0.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fail("${what} failed (${status}):\n${output}")
  endif()
endfunction()

run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

set(expected bin/marovex libexec/marovex/ICRVariableTable.xml libexec/marovex/ZunoVariableTable.xml
             libexec/marovex/marovex)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  fail("installed: ${installed}\nexpected: ${expected}")
endif()
if(NOT IS_SYMLINK "${prefix}/bin/marovex")
  fail("${prefix}/bin/marovex is not a link to the installed program")
endif()

run("korin_sample_writer" "${KORIN_SAMPLE_WRITER}" "${work}/korin")
file(TOUCH "${work}/machine.ini")
run("the installed marovex" "${CMAKE_COMMAND}" -E env "HOME=${work}/home" "MAROVEX_REGISTRY_USER=${work}/home/user.ini"
    "MAROVEX_REGISTRY_MACHINE=${work}/machine.ini"
    "${prefix}/bin/marovex" -a "${work}/korin/run/1" -mode 1 -raw 1 -log error)
set(document "${work}/korin/run/1/Analysis.mzData")
if(NOT EXISTS "${document}")
  fail("the installed program wrote no ${document}")
endif()
file(READ "${document}" text)
if(NOT text MATCHES "<spectrumList count=\"12\">")
  fail("${document} does not hold the twelve spectra of the sample")
endif()
file(REMOVE_RECURSE "${work}")
