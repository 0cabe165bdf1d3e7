# Fails when the window includes a header of the evolution or the experiments, or reaches into
# the population or the facade's settings: it goes through the facade's own functions.
#   cmake -DAPP_DIR=src/app -P check_facade_only.cmake
file(GLOB sources "${APP_DIR}/*.cpp" "${APP_DIR}/*.hpp" "${APP_DIR}/*.ui")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "#include \"(engine/evolution|experiments)/|bestAdult|\\.settings\\.")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "The window goes through the facade (facade/ARBO_Requests.hpp and its functions):${found}")
endif()
