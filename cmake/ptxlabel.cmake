# ptxlabel_library(<folder> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per source folder, named ptxlabel_<folder> with the alias
# ptxlabel::<folder>. Sources are every .cpp/.h in the folder, so adding a unit
# needs no edit here.
function(ptxlabel_library folder)
  cmake_parse_arguments(L "" "" "PUBLIC_LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(ex IN LISTS L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.(cpp|h)$")
  set(has_cpp ${sources})
  list(FILTER has_cpp INCLUDE REGEX "\\.cpp$")
  if(has_cpp)
    add_library(ptxlabel_${folder} STATIC ${sources})
    target_include_directories(ptxlabel_${folder} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(ptxlabel_${folder} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  else()
    # Headers only so far: keep the target so that dependants configure.
    add_library(ptxlabel_${folder} INTERFACE)
    target_include_directories(ptxlabel_${folder} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(ptxlabel_${folder} INTERFACE ${L_PUBLIC_LIBS})
  endif()
  add_library(ptxlabel::${folder} ALIAS ptxlabel_${folder})
endfunction()

# ptxlabel_test(<name> SOURCES ... LIBS ... [DISPLAY])
# One test executable, one ctest entry. DISPLAY marks tests that need an X
# server; the test script runs ctest under Xvfb, so they only get a label.
function(ptxlabel_test name)
  cmake_parse_arguments(T "DISPLAY;QT_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} ptxlabel_test_support_qt GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} ptxlabel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(T_DISPLAY)
    set_tests_properties(${name} PROPERTIES LABELS display)
  endif()
endfunction()
