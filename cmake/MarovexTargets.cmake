# Shared helpers for the project's libraries, programs and their tests.
#
# marovex_library(<name> [DEPS <targets...>] [TEST_DEPS <targets...>] [TEST_SHARDS <n>])
#   Builds a static library from src/*.cpp of the calling folder, exports include/
#   and, when tests are enabled, builds tests/*.cpp into <name>_tests registered
#   with CTest (as <n> tests, each running a share of the suite, with TEST_SHARDS).

# Every target of the project is compiled with these warnings. They are errors only where MAROVEX_WARNINGS_AS_ERRORS
# is on, as in the project's own builds (scripts/build.sh, scripts/test.sh, the sanitizer builds, CI): a user's or a
# distribution's own configure, maybe with another compiler or its own flags, builds with them shown.
set(MAROVEX_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(MAROVEX_WARNINGS_AS_ERRORS)
  list(APPEND MAROVEX_WARNINGS -Werror)
endif()

function(marovex_warnings target)
  target_compile_options(${target} PRIVATE ${MAROVEX_WARNINGS})
endfunction()

function(marovex_library name)
  cmake_parse_arguments(ARG "" "TEST_SHARDS" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                       PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    marovex_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(NOT ARG_TEST_SHARDS)
    set(ARG_TEST_SHARDS 1)
  endif()
  marovex_tests(${name} SHARDS ${ARG_TEST_SHARDS} ${name} ${ARG_TEST_DEPS})
endfunction()

# marovex_test_executable(<name> SOURCES <files...> LIBS <targets...>): a test executable of files of the calling
# folder's tests/, linked with the targets, the shared test support and the test framework.
function(marovex_test_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Test files are compiled in unity batches (MAROVEX_UNITY_TESTS): the test framework's headers are parsed once
  # per batch instead of once per file. A file's local helpers therefore live in a namespace named after it.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${MAROVEX_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
  if(MAROVEX_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A test class whose fixture is file-local is no header hazard when its file is included into a batch.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} marovex_testsupport marovex_testmain GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  marovex_warnings(${name})
endfunction()

# marovex_tests(<name> [SHARDS <n>] <targets...>): tests/*.cpp of the calling folder -> <name>_tests, registered with
# CTest as one test, or as <n> tests <name>_tests_<i>of<n> that each run the i-th share of the suite's tests (the test
# framework's sharding): a suite that takes far longer than the others keeps every processor of a parallel CTest
# run busy instead of one.
function(marovex_tests name)
  if(NOT MAROVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS" "" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT test_sources)
    return()
  endif()
  marovex_test_executable(${name}_tests SOURCES ${test_sources} LIBS ${ARG_UNPARSED_ARGUMENTS})
  if(MAROVEX_FUZZ)
    # In the instrumented build the suites run the libraries under ASan and UBSan: their own code needs neither
    # coverage instrumentation nor optimisation, which halves the time spent compiling them.
    target_compile_options(${name}_tests PRIVATE -O0 -fno-sanitize=fuzzer-no-link)
  else()
    # The libraries keep the optimisation of the build type; the tests' own code only drives them and is compiled
    # at -O0: four fifths of the time -O1 takes, and the suites run as fast (their time goes to the libraries and
    # to the programs they start).
    target_compile_options(${name}_tests PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O0>)
  endif()
  set(environment "MAROVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR};MAROVEX_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_SHARDS EQUAL 1)
    add_test(NAME ${name}_tests COMMAND ${name}_tests --gtest_brief=1
             WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(${name}_tests PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test ${name}_tests_${number}of${ARG_SHARDS})
    add_test(NAME ${test} COMMAND ${name}_tests --gtest_brief=1 WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    # The long shares first, so that the short suites fill the processors beside them.
    set_tests_properties(${test} PROPERTIES COST 1000
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# marovex_thread_tests(<name> <files...> LIBS <targets...>): in the ThreadSanitizer build (MAROVEX_SANITIZE_THREAD,
# scripts/test-tsan.sh) the test files of the calling folder whose code under test runs threads of its own, built
# alone into <name> with the targets they need, so that the build compiles those and not the folder's whole suite (of
# which each file stays a part). Not registered with CTest: scripts/test-tsan.sh runs it.
function(marovex_thread_tests name)
  if(NOT MAROVEX_SANITIZE_THREAD OR NOT MAROVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  list(TRANSFORM ARG_UNPARSED_ARGUMENTS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  marovex_test_executable(${name} SOURCES ${ARG_UNPARSED_ARGUMENTS} LIBS ${ARG_LIBS})
endfunction()

# marovex_export_logconf_hooks(<target>): the executable offers the logger's configuration hooks
# ("kvra_logging_get_logconf", "kvra_logging_get_logconf_path") the way a host program does, as exported symbols.
# Only those: exporting every symbol makes resolving each frame of the stack traces that errors capture a long
# search through the whole symbol table.
function(marovex_export_logconf_hooks target)
  target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=kvra_logging_get_logconf
                      -Wl,--export-dynamic-symbol=kvra_logging_get_logconf_path)
endfunction()

# marovex_strict_floating_point(<name>): the calibration and numerics libraries compute bit-identical results on
# every build: no contraction into fused multiply-add, never fast-math. Applies to the library <name> and to its
# test suite <name>_tests and its thread-sanitizer suite <name>_thread_tests when they exist.
set(MAROVEX_STRICT_FP_FLAGS -ffp-contract=off -fno-fast-math)
function(marovex_strict_floating_point name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${name} INTERFACE ${MAROVEX_STRICT_FP_FLAGS})
  else()
    target_compile_options(${name} PRIVATE ${MAROVEX_STRICT_FP_FLAGS})
  endif()
  foreach(suite ${name}_tests ${name}_thread_tests)
    if(TARGET ${suite})
      target_compile_options(${suite} PRIVATE ${MAROVEX_STRICT_FP_FLAGS})
    endif()
  endforeach()
endfunction()
