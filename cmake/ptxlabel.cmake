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
# One test executable, one ctest entry. DISPLAY tests run on a private Xvfb
# (tests/support/with-xvfb.sh).
function(ptxlabel_test name)
  cmake_parse_arguments(T "DISPLAY;QT_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} ptxlabel_test_support_qt GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} ptxlabel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  if(T_DISPLAY)
    add_test(NAME ${name} COMMAND "${CMAKE_SOURCE_DIR}/tests/support/with-xvfb.sh" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS display)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  ptxlabel_sanitizer_env(${name} ${T_DISPLAY})
endfunction()

# ptxlabel_sanitizer_env(<test> <display>)
# Under PTXLABEL_SANITIZE every test runs with the sanitizer settings and
# suppression files of tests/support; a finding fails the test. Leak
# detection stays off for GUI programs (the X client libraries, Mesa and Qt
# keep process-lifetime allocations they never free).
function(ptxlabel_sanitizer_env name display)
  if(NOT PTXLABEL_SANITIZE)
    return()
  endif()
  set(supp "${CMAKE_SOURCE_DIR}/tests/support")
  # Coin is built without frame pointers: only the slow unwinder gives the
  # whole allocation stack that a suppression is matched against.
  set(leaks "detect_leaks=1:fast_unwind_on_malloc=0")
  if(display)
    set(leaks "detect_leaks=0")
  endif()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "ASAN_OPTIONS=${leaks}:exitcode=23:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1;LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=suppressions=${supp}/ubsan.supp:print_stacktrace=1:halt_on_error=1:exitcode=23")
endfunction()

# ptxlabel_folder_tests(<folder> LIBS ...)
# Every test_*.cpp of the calling folder becomes a test executable
# <folder>_<name>; every gui_test_*.cpp one that runs under the X server with
# a QApplication. Any other .cpp of the folder is a fixture shared by them.
function(ptxlabel_folder_tests folder)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(tests "")
  set(guitests "")
  set(fixtures "")
  foreach(f IN LISTS all)
    get_filename_component(n "${f}" NAME)
    if(n MATCHES "^test_")
      list(APPEND tests "${f}")
    elseif(n MATCHES "^gui_test_")
      list(APPEND guitests "${f}")
    else()
      list(APPEND fixtures "${f}")
    endif()
  endforeach()
  set(libs ${F_LIBS})
  if(fixtures)
    add_library(${folder}_test_fixtures STATIC ${fixtures})
    target_link_libraries(${folder}_test_fixtures PUBLIC ${F_LIBS} ptxlabel_test_support_qt Qt5::Test)
    list(APPEND libs ${folder}_test_fixtures)
  endif()
  foreach(f IN LISTS tests)
    get_filename_component(n "${f}" NAME_WE)
    ptxlabel_test(${folder}_${n} SOURCES "${f}" LIBS ${libs})
  endforeach()
  foreach(f IN LISTS guitests)
    get_filename_component(n "${f}" NAME_WE)
    ptxlabel_test(${folder}_${n} SOURCES "${f}" LIBS ${libs} Qt5::Test DISPLAY QT_MAIN)
  endforeach()
endfunction()
