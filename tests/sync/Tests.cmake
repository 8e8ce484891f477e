# The second process of the two-process tests.
add_executable (DuplexaSyncPeer
    ${CMAKE_CURRENT_LIST_DIR}/SyncPeer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../helpers/MessagePump.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../helpers/ParameterHelpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../helpers/TestHome.cpp)
target_include_directories (DuplexaSyncPeer PRIVATE "${CMAKE_CURRENT_LIST_DIR}/..")
target_link_libraries (DuplexaSyncPeer PRIVATE DuplexaPatternCompileSettings)

duplexa_add_test_suite (SyncTests
    LABELS sync
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/GroupLinkTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/GroupMessagesTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/HostilePeerTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TwoProcessTest.cpp)
target_compile_definitions (SyncTests PRIVATE DUPLEXA_SYNC_PEER_PATH="$<TARGET_FILE:DuplexaSyncPeer>")
add_dependencies (SyncTests DuplexaSyncPeer)
