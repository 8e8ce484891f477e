#------------------------------------------------------------------------------
# Window, palette, main panel and About box.
duplexa_add_test_suite (EditorTests
    LABELS editor
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PaletteTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PluginEditorTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MainPanelTest.cpp)

#------------------------------------------------------------------------------
# Sidebar: capsule weight sliders and the group selector.
duplexa_add_test_suite (SidebarTests
    LABELS editor
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/GroupSelectorTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SecondaryPanelTest.cpp)

#------------------------------------------------------------------------------
# Polar slider and pattern buttons.
duplexa_add_test_suite (PolarSliderTests
    LABELS editor
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PolarSliderTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PatternLabelsTest.cpp)

#------------------------------------------------------------------------------
# Capsule meter slider.
duplexa_add_test_suite (MeterSliderTests
    LABELS editor
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/VerticalMeterSliderTest.cpp)

#------------------------------------------------------------------------------
# Polar display: lobes, grid, hover, drag and snap.
duplexa_add_test_suite (PolarDisplayTests
    LABELS editor
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PolarDisplayTest.cpp)
