duplexa_add_test_suite (SyncTests
    LABELS sync
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/GroupLinkTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/GroupMessagesTest.cpp)
