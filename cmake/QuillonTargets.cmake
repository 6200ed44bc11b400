# Shared build settings for every target of the tree.

# A folder joins the build as soon as it has a CMakeLists.txt.
function(quillon_add_optional dir)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

set(QUILLON_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# Sanitizer builds: -O1 and line tables only are what their reports need, and they
# build much faster than -O2 with full debug information.
if(NOT QUILLON_SANITIZE STREQUAL "")
  add_compile_options(-O1 -g1)
endif()
if(QUILLON_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QUILLON_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QUILLON_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUILLON_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Our own code: warnings on.
function(quillon_target_defaults target)
  target_compile_options(${target} PRIVATE ${QUILLON_WARNINGS})
endfunction()

# A shared library with hidden symbols: only what the sources mark for export, and
# what the version script (when given) lets through, leaves the library.
function(quillon_shared_library target)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  quillon_target_defaults(${target})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_VERSION_SCRIPT)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${ARG_VERSION_SCRIPT}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ARG_VERSION_SCRIPT}")
  endif()
endfunction()

# One GoogleTest executable registered with CTest as one test per case.
# LABELS no_sanitizer keeps a test out of the sanitizer runs. QT runs the cases
# inside a QApplication on the offscreen platform.
include(GoogleTest OPTIONAL)
function(quillon_gtest target)
  cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  quillon_target_defaults(${target})
  if(ARG_QT)
    set(main quillon_qt_test_main)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} ${main} GTest::gtest GTest::gmock Threads::Threads)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests-bin")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Listing the tests of a sanitizer build on a loaded machine takes longer than
  # the default 5 s.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# A libFuzzer target, run by CTest for QUILLON_FUZZ_SECONDS (default 20) seconds
# from an empty corpus folder in the build tree (seeds, when given, are copied in).
function(quillon_fuzz_target target)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -g)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus")
  file(MAKE_DIRECTORY "${corpus}")
  if(ARG_SEEDS)
    file(COPY "${ARG_SEEDS}/" DESTINATION "${corpus}")
  endif()
  add_test(NAME ${target}
    COMMAND sh -c "exec \"$0\" -max_total_time=\${QUILLON_FUZZ_SECONDS:-20} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \"$1\""
            $<TARGET_FILE:${target}> "${corpus}")
  set_tests_properties(${target} PROPERTIES TIMEOUT 900 LABELS fuzz)
endfunction()
