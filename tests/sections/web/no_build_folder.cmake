# Fails when the panel, stripped as the package ships it, names the build
# tree's program folder: an installed panel must load its web module only
# from beside itself, never from where it was built.
#   cmake -DPANEL=... -DFOLDER=... -DSTRIP=... -DWORK=... -P no_build_folder.cmake
file(MAKE_DIRECTORY ${WORK})
set(stripped ${WORK}/keystrel-stripped)
execute_process(COMMAND ${STRIP} -o ${stripped} ${PANEL} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not strip ${PANEL}")
endif()
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${FOLDER}")
file(STRINGS ${stripped} hits REGEX "${pattern}")
file(REMOVE ${stripped})
if(hits)
  message(FATAL_ERROR "the panel names the build folder ${FOLDER}: ${hits}")
endif()
# The check itself: the same search finds a string that is there.
file(STRINGS ${PANEL} version REGEX "keystrel")
if(NOT version)
  message(FATAL_ERROR "the search found nothing at all in ${PANEL}")
endif()
message(STATUS "${PANEL} names no build folder")
