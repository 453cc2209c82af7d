# Small helpers shared by every CMakeLists of the project.

# Adds each listed subdirectory that has a CMakeLists.txt (parts of the tree
# arrive one by one). KEYSTREL_SKIP_DIRS names folders to leave out of a
# partial build.
function(keystrel_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(dir IN_LIST KEYSTREL_SKIP_DIRS)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# keystrel_add_test(NAME name SOURCES ... LIBS ... [GUI] [UNIT] [TIMEOUT s] [LABELS ...])
# One GoogleTest executable, registered with CTest. GUI tests run on the
# offscreen platform and get a QApplication from tests/support/gui_main.cpp.
# UNIT marks the developer's quick loop (`ctest -L unit`): logic and
# offscreen views that start no server, peer, display or web engine and end
# within a few seconds. Every other test is labelled integration.
function(keystrel_add_test)
  cmake_parse_arguments(T "GUI;QT;UNIT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} keystrel_test_gui_main GTest::gtest GTest::gmock)
  elseif(T_QT)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} keystrel_test_core_main GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # A test's own code is compiled for a quick build, the code under test as
  # the build says (optimised as shipped; in the sanitizer build, optimised as
  # the sanitizers advise and instrumented like the test itself).
  if(KEYSTREL_SANITIZE)
    target_compile_options(${T_NAME} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
  else()
    target_compile_options(${T_NAME} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  endif()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  # The tests given a timeout of their own are the long ones: they start
  # first, so that a parallel run does not end with one of them alone (CTest
  # keeps measured costs after a first run; a fresh build folder has only
  # these).
  set(T_COST 0)
  if(T_TIMEOUT)
    set(T_COST ${T_TIMEOUT})
  else()
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} COST ${T_COST}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KEYSTREL_BACKLIGHT_DIR=${CMAKE_BINARY_DIR}/tests/no-backlight;KEYSTREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KEYSTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};KEYSTREL_PROGRAM_DIR=${KEYSTREL_PROGRAM_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  if(T_UNIT OR "unit" IN_LIST T_LABELS)
    list(APPEND T_LABELS unit)
    list(REMOVE_DUPLICATES T_LABELS)
  else()
    list(APPEND T_LABELS integration)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
endfunction()
