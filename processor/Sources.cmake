target_sources (DuplexaPattern PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AudioPathKernel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InputMeter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatternMixer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StateReader.cpp)

# The audio path's two builds (baseline and AVX2) must round alike: no fused multiply-adds.
set_source_files_properties (${CMAKE_CURRENT_LIST_DIR}/AudioPathKernel.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off;-Wno-psabi")
