# Google Benchmark timings of the audio path; a target of their own, never part of the tests.
option (DUPLEXA_BENCHMARKS "Build the benchmarks" ON)

if (NOT DUPLEXA_BENCHMARKS)
    return()
endif()

find_package (benchmark REQUIRED)

add_executable (DuplexaBenchmarks bench/ProcessBlockBench.cpp)
target_include_directories (DuplexaBenchmarks PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries (DuplexaBenchmarks PRIVATE DuplexaPatternCompileSettings benchmark::benchmark)
