# The editor's sources and its embedded resources.

#------------------------------------------------------------------------------
# Window, palette, main panel and About box; the embedded images and font.
# Resource names are the file names with the dot turned into "_" (BinaryData::omni_svg).
juce_add_binary_data (DuplexaPatternResources
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/resources/QuorvaneORVIX.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/omni.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/omni_hover.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/cardoid.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/cardoid_hover.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/cardoidInv.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/cardoidInv_hover.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/figEight.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/figEight_hover.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/figEightInv.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/figEightInv_hover.svg
        ${CMAKE_CURRENT_LIST_DIR}/resources/DejaVuSans.ttf)

# The plug-in is a shared library: its resources must be position-independent too.
set_target_properties (DuplexaPatternResources PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries (DuplexaPattern PRIVATE DuplexaPatternResources)

target_sources (DuplexaPattern PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Palette.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainPanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AboutBox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SecondaryPanel.cpp)

#------------------------------------------------------------------------------
# Sidebar: capsule weight sliders and the group selector.
target_sources (DuplexaPattern PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ButtonPanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvixComboBox.cpp)

#------------------------------------------------------------------------------
# Polar slider and pattern buttons.
target_sources (DuplexaPattern PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PolarSlider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatternLabels.cpp)

#------------------------------------------------------------------------------
# Capsule meter slider.
target_sources (DuplexaPattern PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/VerticalMeterSlider.cpp)

#------------------------------------------------------------------------------
# Polar display: the grid and the pattern, dragged and snapped.
target_sources (DuplexaPattern PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PolarDisplay.cpp)
