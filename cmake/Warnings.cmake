# Warning flags for the project's own targets; third-party headers come in as SYSTEM.
function(skv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                                           -Wno-missing-field-initializers)
  # Errors on GCC, the project's compiler; clang builds only the fuzz targets.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(SKV_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports false maybe-uninitialized inside std::function and
    # std::regex under the sanitizers; it stays a warning.
    target_compile_options(${target} PRIVATE -Werror -Wno-error=maybe-uninitialized)
    # With the precompiled headers GCC 12 inlines std::string's operator+ differently
    # at -O1 (TSan) and reports a memcpy out of the string's bounds that is not there
    # (turned off, the same call comes back as stringop-overflow); ASan checks for
    # real overruns at run time.
    if(SKV_PCH)
      target_compile_options(${target} PRIVATE -Wno-error=array-bounds)
    endif()
  endif()
endfunction()

# A library made of every source file in the given folders (globbed so that
# adding a file needs no edit here).
function(skv_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK;PRIVATE_LINK" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A layer with no code yet still links, so the layers above it build.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name}: no sources yet\n")
    list(APPEND sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  skv_warnings(${name})
  skv_precompiled_headers(${name})
endfunction()
