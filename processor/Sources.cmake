target_sources (DuplexaPattern PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/InputMeter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatternMixer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StateReader.cpp)
