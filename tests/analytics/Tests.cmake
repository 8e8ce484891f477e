duplexa_add_test_suite (AnalyticsTests
    LABELS analytics
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/CollectorServer.cpp
        ${CMAKE_CURRENT_LIST_DIR}/GoogleAnalyticsDestinationTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ProcessorAnalyticsTest.cpp)
