# Precompiled headers for the sanitizer and fuzz builds (SKV_PCH, set by their
# presets). Every file there would otherwise parse the standard library,
# nlohmann_json and spdlog afresh: about half the compile time of a typical
# file. The dev build keeps plain includes, so a missing #include still fails
# there (and ccache caches it without PCH rules).
option(SKV_PCH "Precompile the common third-party headers" OFF)

set(SKV_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <set> <string> <string_view> <thread> <unordered_map> <vector>
    <glm/glm.hpp> <nlohmann/json.hpp> <spdlog/spdlog.h>)

# skv_precompiled_headers(target [TESTS]): TESTS adds GoogleTest and GoogleMock.
function(skv_precompiled_headers target)
  if(NOT SKV_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  set(headers ${SKV_PCH_HEADERS})
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# ccache refuses files compiled with a precompiled header unless told that the
# header's macros and __TIME__ may be trusted; without this, the sanitizer
# builds would never be cached.
if(SKV_PCH AND SKV_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
                                  ${SKV_CCACHE})
endif()
