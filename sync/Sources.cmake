target_sources (DuplexaPattern PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FramedConnection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GroupSyncServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InterPluginCommunication.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerConnection.cpp)
