# The processor, its parameters, the pattern mixer and the input meters, on their own and
# inside the processor, and its saved state.
duplexa_add_test_suite (ProcessorTests
    LABELS processor
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/AudioPathKernelTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/InputMeterTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ParametersTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PatternMixerTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PluginProcessorTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ProcessorMeteringTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SavedStateTest.cpp)
