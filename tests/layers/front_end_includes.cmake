# The front ends go through the facade: no file of src/cli or src/app includes a header of
# engine/evolution/ or experiments/, and the command line neither reaches into the population's
# best adult nor the facade's settings members. Run as: cmake -DSOURCE_DIR=... -P this file.
#
# Entries FILE|HEADER excused from the rule; none is left, so the rule holds every front end.
set(WINDOW_INCLUDES_STILL_TO_MOVE "")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/src/cli/*.cpp" "${SOURCE_DIR}/src/cli/*.hpp"
     "${SOURCE_DIR}/src/app/*.cpp" "${SOURCE_DIR}/src/app/*.hpp")
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${source}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]((engine/evolution|experiments)/[^\">]+)[\">]")
      set(header "${CMAKE_MATCH_1}")
      list(FIND WINDOW_INCLUDES_STILL_TO_MOVE "${source}|${header}" allowed)
      if(allowed EQUAL -1)
        list(APPEND faults "${source} includes ${header}")
      endif()
    endif()
    if(source MATCHES "^src/cli/" AND line MATCHES "(bestAdult|\\.settings\\.|->settings\\.)")
      list(APPEND faults "${source} reaches past the facade: ${line}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "front ends past the facade:\n  ${text}")
endif()
