# fdi_scaled_timeout(OUT LIMIT MARGIN SCALE): the CTest timeout, in whole seconds, of a suite
# entry whose longest product run is LIMIT seconds before the suite stretches it by SCALE
# (FILE_DROP_TIME_SCALE's text; empty: 1), MARGIN seconds added for the rest of the entry:
# ceil(LIMIT x SCALE) + MARGIN. Read by CTest when it reads the tests, so the scale is the
# one the tests will run with. SCALE is read as a plain decimal to a thousandth, rounded up;
# any other spelling the suite accepts (an exponent) gets the largest timeout a scale allows
# (1000), and a scale the suite refuses ends its run at once, whatever the timeout.
function(fdi_scaled_timeout out limit margin scale)
  set(largest_scale 1000)
  if(scale STREQUAL "")
    set(scale 1)
  endif()
  # Up to four whole digits, so that math() cannot overflow; not "." alone.
  if(NOT scale STREQUAL "." AND scale MATCHES "^([0-9]?[0-9]?[0-9]?[0-9]?)(\\.([0-9]*))?$")
    set(whole "${CMAKE_MATCH_1}")
    set(fraction "${CMAKE_MATCH_3}000")
    if(whole STREQUAL "")
      set(whole 0)
    endif()
    string(SUBSTRING "${fraction}" 0 3 thousandths)
    string(SUBSTRING "${fraction}" 3 -1 rest)
    # math() reads leading zeros as decimal; digits past the thousandths round up.
    math(EXPR milli "${whole} * 1000 + ${thousandths}")
    if(rest MATCHES "[1-9]")
      math(EXPR milli "${milli} + 1")
    endif()
  else()
    math(EXPR milli "${largest_scale} * 1000")
  endif()
  math(EXPR seconds "(${limit} * ${milli} + 999) / 1000 + ${margin}")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()
