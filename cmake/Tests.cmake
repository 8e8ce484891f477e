# GoogleTest suites under CTest. Every suite links the plug-in's shared code, so the tests
# exercise exactly what ships.
option (DUPLEXA_TESTS "Build the test suites" ON)

if (NOT DUPLEXA_TESTS)
    return()
endif()

enable_testing()
find_package (GTest REQUIRED)
include (GoogleTest)

find_program (DUPLEXA_FLOCK flock REQUIRED)
set (DUPLEXA_PORT_LOCK_FILE "/tmp/duplexa-port5250.lock" CACHE FILEPATH "Lock file that serialises every test run that uses port 5250")

# Runs each test under the lock; listing the tests at build time takes none.
set (DUPLEXA_TEST_LAUNCHER "${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/with-port-lock.sh" "${DUPLEXA_PORT_LOCK_FILE}")

# The test main, the message pump and other helpers that every suite shares.
add_library (DuplexaTestHelpers STATIC
    tests/helpers/TestMain.cpp
    tests/helpers/AllocationCounter.cpp
    tests/helpers/ColourDescription.cpp
    tests/helpers/HostListenerRecorder.cpp
    tests/helpers/MouseEvents.cpp
    tests/helpers/ParameterHelpers.cpp
    tests/helpers/RepaintCounter.cpp
    tests/helpers/ScreenviewCounter.cpp
    tests/helpers/TestHome.cpp
    tests/helpers/MessagePump.cpp)
target_include_directories (DuplexaTestHelpers PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries (DuplexaTestHelpers PUBLIC DuplexaPatternCompileSettings GTest::gtest)

# A failed jassert in a process that does not route it to the running test (a hosted plug-in's
# own copy of the framework, the second process of the two-process tests) is still printed:
# such output fails the test.
set (DUPLEXA_TEST_FAILURE_OUTPUT "JUCE Assertion failure")

# duplexa_add_test_suite (name SOURCES ... [LABELS ...])
#
# Every processor joins the group link on the fixed loopback port 5250, so every suite
# that builds one takes the port's resource lock: such tests never run in parallel.
function (duplexa_add_test_suite name)
    cmake_parse_arguments (ARG "" "" "SOURCES;LABELS" ${ARGN})
    add_executable (${name} ${ARG_SOURCES})
    target_link_libraries (${name} PRIVATE DuplexaTestHelpers)

    # The lock file also keeps test runs of other build trees on this machine off the port.
    set_property (TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${DUPLEXA_TEST_LAUNCHER})
    gtest_discover_tests (${name}
        DISCOVERY_TIMEOUT 120
        PROPERTIES RESOURCE_LOCK port5250 TIMEOUT 300 LABELS "${ARG_LABELS}"
            FAIL_REGULAR_EXPRESSION "${DUPLEXA_TEST_FAILURE_OUTPUT}")
endfunction()

include (tests/processor/Tests.cmake)
include (tests/editor/Tests.cmake)
include (tests/sync/Tests.cmake)
include (tests/analytics/Tests.cmake)
include (tests/host/Tests.cmake)
