# fdi_scaled_timeout (cmake/SuiteTimeout.cmake), the CTest timeout of a suite entry, for
# the scales FILE_DROP_TIME_SCALE may hold: run with cmake -P, fails on the first mismatch.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/SuiteTimeout.cmake")

# SCALE=EXPECTED seconds for a 15 s limit and a 5 s margin.
set(cases
  "=20"           # unset: 1
  "1=20" "3=50"   # whole numbers
  "2.5=43"        # 37.5 s rounded up
  ".5=13" "007.50=118"
  "1.0001=21"     # past the thousandths: rounded up, never down
  "0.00001=6"
  "1000=15005"    # the largest the suite takes
  "1e1=15005"     # an exponent: the largest
  "12345=15005"   # more whole digits than a scale the suite takes
  ".=15005" "fast=15005")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${case}")
  set(scale "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  fdi_scaled_timeout(timeout 15 5 "${scale}")
  if(NOT timeout EQUAL expected)
    message(FATAL_ERROR "scale '${scale}': timeout ${timeout}, expected ${expected}")
  endif()
endforeach()
