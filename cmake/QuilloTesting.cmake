find_package(GTest REQUIRED)

# quillo_test_may_skip(<test>...)
# A test program that cannot run on this machine at all prints its reason after
# "quillo-skipped: " (tests/support/skip_program.h) and ends without running a
# test: ctest then reports the entry skipped, not passed, and scripts/test lists
# the reason. Every entry of quillo_add_test_suite has it; an entry added with
# add_test of its own (the same program under another set-up) needs the call.
set(QUILLO_SKIPPED_MARK "quillo-skipped: ")
function(quillo_test_may_skip)
  set_tests_properties(${ARGN} PROPERTIES SKIP_REGULAR_EXPRESSION "${QUILLO_SKIPPED_MARK}")
endfunction()

# quillo_add_test_suite(<name> SOURCES ... LIBS ... LABELS ...)
# One GoogleTest executable per area, one ctest entry for it. Test suites whose
# name contains "Concurrency" also get an entry of their own labelled
# "concurrency", which the ThreadSanitizer pass runs.
function(quillo_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  # A source that is not there yet (work in progress elsewhere in the tree) is
  # left out with a warning rather than stopping everyone's configure.
  set(sources "")
  foreach(source IN LISTS ARG_SOURCES)
    if(IS_ABSOLUTE ${source})
      set(path ${source})
    else()
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    if(EXISTS ${path})
      list(APPEND sources ${path})
    else()
      message(WARNING "${name}: missing source ${source}, left out")
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quillo_test_support GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    QUILLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUILLO_PROGRAM_DIR="${QUILLO_PROGRAM_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_filter=-*Concurrency*)
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C")
  quillo_test_may_skip(${name})
  # Only suites that hold concurrency tests get the second entry, so the
  # ThreadSanitizer pass builds and runs just those.
  set(has_concurrency FALSE)
  foreach(path IN LISTS sources)
    file(STRINGS ${path} hits REGEX "Concurrency")
    if(hits)
      set(has_concurrency TRUE)
    endif()
  endforeach()
  if(has_concurrency)
    add_test(NAME ${name}_concurrency COMMAND ${name} --gtest_filter=*Concurrency*)
    set_tests_properties(${name}_concurrency PROPERTIES LABELS "concurrency;${ARG_LABELS}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C")
    quillo_test_may_skip(${name}_concurrency)
    set_property(GLOBAL APPEND PROPERTY QUILLO_CONCURRENCY_TARGETS ${name})
  endif()
endfunction()
