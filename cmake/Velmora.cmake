# velmora_library(<folder> DEPS <targets>...)
#
# One static library per subsystem folder under src/, from every .cpp in it
# (the entry/ folder excepted). A folder without sources yet gives an
# interface library, so the layering is in place before the code is.
function(velmora_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(target velmora_${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/src/platform/entry/")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velmora_test_suite(<folder> LIBS <targets>...)
#
# One GoogleTest program per test folder, from every .cpp in tests/<folder>,
# with the shared test support; each test case becomes its own CTest test.
function(velmora_test_suite folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target tests_${folder})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE velmora_test_support ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE VELMORA_EXE="$<TARGET_FILE:velmora>"
                                               VELMORA_MAKE_DATA_SET="$<TARGET_FILE:make_data_set>")
  add_dependencies(${target} velmora make_data_set)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELMORA_HEADLESS=1;SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy"
               TIMEOUT 300)
endfunction()
