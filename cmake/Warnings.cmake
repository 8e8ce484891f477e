# Warnings: every one in the build log is one of ours. Our code is compiled with the warning
# set JUCE recommends (DuplexaWarningFlags, linked by the plug-in's target and the host test);
# DUPLEXA_WARNINGS_AS_ERRORS turns each of them into an error, as CI builds.
#
# The framework's module folder is a system include path for every target, so its headers
# report nothing where our code includes them, and the framework's module sources (with the
# libraries they bundle), which are compiled inside our targets, are compiled with warnings off.
option (DUPLEXA_WARNINGS_AS_ERRORS "Fail the build on a compiler warning in our own code" OFF)

get_target_property (DUPLEXA_JUCE_MODULES_DIR juce_core INTERFACE_JUCE_MODULE_PATH)
set_property (TARGET juce_core APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${DUPLEXA_JUCE_MODULES_DIR}")

file (GLOB frameworkSources "${DUPLEXA_JUCE_MODULES_DIR}/*/*.cpp" "${DUPLEXA_JUCE_MODULES_DIR}/*/*.c")
set_source_files_properties (${frameworkSources} PROPERTIES COMPILE_OPTIONS -w)

# GCC 12 reports its -Wdangling-pointer inside the framework's ListenerList (which stores the
# address of its iterator on the stack for the duration of a call) at every call of ours,
# even though the code is in a system header.
add_library (DuplexaWarningFlags INTERFACE)
target_link_libraries (DuplexaWarningFlags INTERFACE juce::juce_recommended_warning_flags)
target_compile_options (DuplexaWarningFlags INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

if (DUPLEXA_WARNINGS_AS_ERRORS)
    add_compile_options (-Werror)
endif()
