# The analytics destination's sources.
set (DUPLEXA_ANALYTICS_ENDPOINT "" CACHE STRING
    "Base URL (scheme and host, HTTPS for a real service) of the analytics collection endpoint; empty sends nothing")
set (DUPLEXA_ANALYTICS_PROPERTY_ID "" CACHE STRING "Analytics property identifier sent as tid in every usage request")

target_sources (DuplexaPattern PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GoogleAnalyticsDestination.cpp)

target_compile_definitions (DuplexaPattern PRIVATE
    DUPLEXA_ANALYTICS_ENDPOINT="${DUPLEXA_ANALYTICS_ENDPOINT}"
    DUPLEXA_ANALYTICS_PROPERTY_ID="${DUPLEXA_ANALYTICS_PROPERTY_ID}")
