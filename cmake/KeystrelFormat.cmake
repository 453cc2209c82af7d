# The `format` and `format-check` targets: clang-format over the C++ files
# changed against a base and the new ones (scripts/format-changed chooses
# them), never over the whole tree.
set(KEYSTREL_FORMAT_BASE "" CACHE STRING
  "What format and format-check compare against (their merge base with it); empty: origin/main when present, else main")
find_program(KEYSTREL_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(NOT KEYSTREL_CLANG_FORMAT)
  message(STATUS "clang-format not found: no format and format-check targets")
  return()
endif()
set(keystrel_format_args --clang-format ${KEYSTREL_CLANG_FORMAT})
if(KEYSTREL_FORMAT_BASE)
  list(APPEND keystrel_format_args --base ${KEYSTREL_FORMAT_BASE})
endif()
add_custom_target(format
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/format-changed ${keystrel_format_args}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "clang-format over the files changed against the base"
  USES_TERMINAL VERBATIM)
add_custom_target(format-check
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/format-changed --check ${keystrel_format_args}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Checking the format of the files changed against the base"
  USES_TERMINAL VERBATIM)
