# A file that opens a unity batch is compiled as it would be alone; scripts/compile-alone need not
# check it again. Shifting a build's batches by half a batch makes other files open them, so the
# two CI builds together leave fewer files for that check.
set(MOODMERE_UNITY_SHIFT 0 CACHE STRING "Files moved from the front to the back of each target's sources")

# The folder's .cpp files (but the ones named after EXCLUDE), in the order the unity batches take
# them: MOODMERE_UNITY_SHIFT of them, at most half, moved from the front to the back.
function(moodmere_sources var)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(name ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  list(LENGTH sources count)
  math(EXPR shift "${count} / 2")
  if(MOODMERE_UNITY_SHIFT LESS shift)
    set(shift ${MOODMERE_UNITY_SHIFT})
  endif()
  if(shift GREATER 0)
    list(SUBLIST sources 0 ${shift} front)
    list(SUBLIST sources ${shift} -1 back)
    set(sources ${back} ${front})
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# One library per folder: every .cpp in the folder (not its subfolders) belongs to it,
# and the project root is the include prefix ("platform/foundation/Value.h").
function(moodmere_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  moodmere_sources(sources)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# 0: every test case is a CTest test of its own, run in a process of its own. N: each program runs
# whole in N shards, so what a program pays to start (sanitizers, the JavaScript engine, ICU) is
# paid N times rather than once per case; a shard's output names only what failed.
set(MOODMERE_TEST_SHARDS 0 CACHE STRING "Processes each test program is split over; 0 for one per test case")

# One test program per area; every .cpp in the folder is part of it. The label is the area.
function(moodmere_test area)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  moodmere_sources(sources)
  if(NOT sources)
    return()
  endif()
  set(target test_${area})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    MOODMERE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MOODMERE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # A test's name is the name of its case, never the bytes of its parameter nor an address (a
  # pointer parameter's, which changes from run to run): give the row a PrintTo and a name.
  add_test(NAME ${target}.names COMMAND ${target} --gtest_list_tests)
  set_tests_properties(${target}.names PROPERTIES LABELS ${area}
    FAIL_REGULAR_EXPRESSION "GetParam\\(\\) = [0-9]+-byte object;[/ ]0x[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]")
  if(MOODMERE_TEST_SHARDS GREATER 0)
    foreach(shard RANGE 1 ${MOODMERE_TEST_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${target}/${shard} COMMAND ${target} --gtest_brief=1
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${target}/${shard} PROPERTIES LABELS ${area} TIMEOUT 600
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${MOODMERE_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
    return()
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${area} TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

