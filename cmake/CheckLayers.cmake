# Fails when a source of a lower layer includes a header of a layer above it or a library it must not use.
# Run as: cmake -DLAYER=<name> -DFORBIDDEN=<regex> -DSTAMP=<file> -P CheckLayers.cmake <source>...
# Each source's #include lines are matched against FORBIDDEN; every hit is reported, then the run fails.
if(NOT DEFINED LAYER OR NOT DEFINED FORBIDDEN)
  message(FATAL_ERROR "CheckLayers.cmake needs LAYER and FORBIDDEN")
endif()

# The sources are the arguments after the script's path.
set(sources "")
set(script_seen FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(script_seen)
    list(APPEND sources "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL CMAKE_CURRENT_LIST_FILE OR CMAKE_ARGV${i} MATCHES "CheckLayers\\.cmake$")
    set(script_seen TRUE)
  endif()
endforeach()

set(violations "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "${FORBIDDEN}")
      string(STRIP "${line}" line)
      list(APPEND violations "${source}: ${line}")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "${LAYER} reaches a layer above it:\n  ${text}")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
