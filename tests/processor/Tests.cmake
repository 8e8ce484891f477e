duplexa_add_test_suite (ProcessorTests
    LABELS processor
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ParametersTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PatternMixerTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PluginProcessorTest.cpp)
