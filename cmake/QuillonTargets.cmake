# Shared build settings for every target of the tree.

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

# lld links the test programs in a fraction of the default linker's time; the
# default linker stays where lld is missing.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QUILLON_HAVE_LLD)
if(QUILLON_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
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

# Every test carries one label that says what it needs beyond its own process,
# so that `ctest -L unit` (or -LE nginx ...) picks tests by what they cost:
#   unit      nothing: memory, temporary files, threads of its own; also static
#             checks of the tree and the build (includes, a library's exports)
#   loopback  sockets to servers of its own: fake HTTP and push servers on
#             127.0.0.1, local sockets
#   process   programs it starts and watches: the tree's programs, a shell, a
#             forked child
#   nginx     a real daemon it starts on 127.0.0.1: nginx, a proxy
#   xvfb      a private X server
# The last of these that a test needs is its label. Fuzz targets are "fuzz".
# quillon_gtest and quillon_command_test ask for it; the test every_test_has_a_kind
# finds any test added without them.
set(QUILLON_TEST_KINDS unit loopback process nginx xvfb fuzz)

function(quillon_require_test_kind where kind)
  list(LENGTH kind count)
  if(NOT count EQUAL 1 OR NOT kind IN_LIST QUILLON_TEST_KINDS)
    message(FATAL_ERROR "${where}: KIND must be one of ${QUILLON_TEST_KINDS}, not '${kind}'")
  endif()
endfunction()

# LABELS no_sanitizer keeps a test out of the sanitizer builds: it is neither
# registered there (an exclusion by -LE would not survive the caller's own -LE,
# since ctest excludes only tests that match every -LE) nor built by default.
function(quillon_sanitizer_skips out labels)
  if("no_sanitizer" IN_LIST labels AND NOT QUILLON_SANITIZE STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# One GoogleTest executable registered with CTest as one test per case, every
# case labelled with KIND (above) and LABELS. QT runs the cases inside a
# QApplication on the offscreen platform. MOC runs Qt's moc over the sources (a
# Q_OBJECT of the test's own); without it the target has neither moc nor uic,
# whose scan and compile of every test program cost a sixth of a build.
include(GoogleTest OPTIONAL)
function(quillon_gtest target)
  cmake_parse_arguments(ARG "QT;MOC" "KIND;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  quillon_require_test_kind(${target} "${ARG_KIND}")
  # One scheme for test programs (and their files, see tests/structure/test_naming.cpp).
  if(NOT target MATCHES "^test_[a-z0-9_]+$")
    message(FATAL_ERROR "${target}: a test program is named test_<subject> (lower case)")
  endif()
  quillon_sanitizer_skips(skip "${ARG_LABELS}")
  if(skip)
    # The target stays, for the settings its caller adds; nothing runs it here.
    add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${target} ${ARG_SOURCES})
  endif()
  quillon_target_defaults(${target})
  if(NOT ARG_MOC)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
  endif()
  if(ARG_QT)
    set(main quillon_qt_test_main)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} ${main} GTest::gtest GTest::gmock Threads::Threads
                                          $<TARGET_NAME_IF_EXISTS:quillon_test_wait>)
  # The shared precompiled gtest header (tests/support/pch) is valid only for files
  # compiled as it was: position-independent as a library, like the Qt-linked tests,
  # and with the _REENTRANT that log4cxx's flags bring to the tests that link it.
  target_compile_options(${target} PRIVATE -fPIC)
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  target_precompile_headers(${target} REUSE_FROM quillon_test_pch)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests-bin")
  if(skip)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Listing the tests of a sanitizer build on a loaded machine takes longer than
  # the default 5 s.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # gtest_discover_tests would flatten a list of labels into its property list, so
  # the labels go on in a script of their own, run by CTest after the cases are
  # discovered (into ${target}_TESTS).
  set(labels ${ARG_KIND} ${ARG_LABELS})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}"
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# A test that is one command: add_test with its kind label (and more LABELS).
# COMMAND is a CMake list: a ';' in a shell text would cut it in two.
function(quillon_command_test name)
  cmake_parse_arguments(ARG "" "KIND;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  quillon_require_test_kind(${name} "${ARG_KIND}")
  quillon_sanitizer_skips(skip "${ARG_LABELS}")
  if(skip)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set(labels ${ARG_KIND} ${ARG_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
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
  quillon_command_test(${target} KIND fuzz TIMEOUT 900
    COMMAND sh -c "exec \"$0\" -max_total_time=\${QUILLON_FUZZ_SECONDS:-20} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \"$1\""
            $<TARGET_FILE:${target}> "${corpus}")
endfunction()

# Test code gets line tables only (-g1): enough for file:line in a failure's stack
# trace, and it compiles much faster than full debug information; and -O1, a fifth
# faster to compile than -O2 (the program and its libraries keep theirs). In the
# ASan+UBSan build the code under test is instrumented and the test code is not:
# instrumenting it tripled what a test file costs to compile, and the heap checks
# cover its allocations all the same (they are the runtime's). The root calls it
# last; it reaches every target built under tests/.
function(quillon_line_tables_in dir)
  set(options -g1 -O1)
  if(QUILLON_SANITIZE STREQUAL "address")
    # QUILLON_ASAN_BUILD: what __SANITIZE_ADDRESS__ would tell the test code.
    list(APPEND options -fno-sanitize=address,undefined -DQUILLON_ASAN_BUILD)
  endif()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${options})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillon_line_tables_in("${subdir}")
  endforeach()
endfunction()

function(quillon_test_code_line_tables)
  get_property(subdirs DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    string(FIND "${subdir}/" "${CMAKE_SOURCE_DIR}/tests/" at)
    if(at EQUAL 0)
      quillon_line_tables_in("${subdir}")
    endif()
  endforeach()
endfunction()
