#------------------------------------------------------------------------------
# The editor: window, palette, main panel and About box, the sidebar's capsule sliders and
# group selector, the polar slider and pattern buttons, the capsule meter slider and the
# polar display.
duplexa_add_test_suite (EditorTests
    LABELS editor
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/GroupSelectorTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MainPanelTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PaletteTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PatternLabelsTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PluginEditorTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PolarDisplayTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PolarSliderTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SecondaryPanelTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/VerticalMeterSliderTest.cpp)
