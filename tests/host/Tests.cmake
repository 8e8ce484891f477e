# The host test loads the built VST3 and LV2 bundles through the framework's own plug-in
# hosting, as a DAW would. It therefore builds its own copy of the framework's modules with
# hosting switched on and never links the plug-in's shared code, whose modules are built
# without it.
juce_add_console_app (HostTests)

target_sources (HostTests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PluginHostTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VirtualDisplay.cpp
    ${CMAKE_SOURCE_DIR}/tests/helpers/TestMain.cpp
    ${CMAKE_SOURCE_DIR}/tests/helpers/TestHome.cpp
    ${CMAKE_SOURCE_DIR}/tests/helpers/MessagePump.cpp)

target_include_directories (HostTests PRIVATE "${CMAKE_SOURCE_DIR}/tests")

# The bundles come from the build itself; the hosting library finds the LV2 one by its URI.
target_compile_definitions (HostTests PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    $<$<CONFIG:Debug>:JUCE_LOG_ASSERTIONS=1>
    DUPLEXA_VST3_BUNDLE="$<TARGET_FILE_DIR:DuplexaPattern_VST3>/../.."
    DUPLEXA_LV2_BUNDLE="$<TARGET_FILE_DIR:DuplexaPattern_LV2>"
    DUPLEXA_LV2_URI="${DUPLEXA_LV2_URI}")

# Xlib for the editor cases' own X server (VirtualDisplay); the framework loads it itself.
find_package (X11 REQUIRED)

target_link_libraries (HostTests PRIVATE
    juce::juce_audio_processors
    X11::X11
    juce::juce_recommended_config_flags
    DuplexaWarningFlags
    GTest::gtest)

add_dependencies (HostTests DuplexaPattern_VST3 DuplexaPattern_LV2)
set_target_properties (HostTests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

# Under ThreadSanitizer the host test reads the common suppressions and its own (see the
# file), joined into one file as ThreadSanitizer reads only one.
set (hostTestEnvironment "")

if (DUPLEXA_SANITIZER STREQUAL "thread")
    set (commonSuppressions "${CMAKE_SOURCE_DIR}/tests/tsan.supp")
    set (hostSuppressions "${CMAKE_CURRENT_LIST_DIR}/tsan-host.supp")
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${commonSuppressions}" "${hostSuppressions}")

    file (READ "${commonSuppressions}" common)
    file (READ "${hostSuppressions}" own)
    file (WRITE "${CMAKE_BINARY_DIR}/tsan-host-test.supp" "${common}\n${own}")

    # The grouped lifecycle test runs one round of its preparations here, not three: painting
    # the hosted editors under ThreadSanitizer took it to 135-180 s of its 300 s time-out.
    set (hostTestEnvironment ENVIRONMENT
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_BINARY_DIR}/tsan-host-test.supp"
        "DUPLEXA_LIFECYCLE_ROUNDS=1")
endif()

# The hosted processors join the group link on port 5250 like any other instance.
set_property (TARGET HostTests PROPERTY CROSSCOMPILING_EMULATOR ${DUPLEXA_TEST_LAUNCHER})
gtest_discover_tests (HostTests
    DISCOVERY_TIMEOUT 120
    PROPERTIES RESOURCE_LOCK port5250 TIMEOUT 300 LABELS host ${hostTestEnvironment}
        FAIL_REGULAR_EXPRESSION "${DUPLEXA_TEST_FAILURE_OUTPUT}")

#------------------------------------------------------------------------------
# The editor opened and closed through the host.
target_sources (HostTests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/HostedEditorTest.cpp)

#------------------------------------------------------------------------------
# The built LV2 bundle's description, read with lilv.
target_sources (HostTests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Lv2BundleTest.cpp)
