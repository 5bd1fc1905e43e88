# Fails when a test is listed under something other than a readable name:
# a parameterised test without a name of its own (listed by its index), or a
# value's bytes in the name. Run as
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -P test_names.cmake
execute_process(COMMAND ${CTEST} -N --test-dir ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed: ${status}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(bad "")
foreach(line IN LISTS lines)
  if(line MATCHES "Test +#[0-9]+: (.*)$")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "/[0-9]+$" OR name MATCHES "/[0-9]+\\." OR name MATCHES "GetParam"
       OR name MATCHES "byte object" OR name MATCHES "[^ -~]")
      string(APPEND bad "\n  ${name}")
    endif()
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "Tests without a readable name (give each case a name):${bad}")
endif()
