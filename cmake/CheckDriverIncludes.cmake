# The driver reaches the platform only through its Windows surface, as it would on Windows: a
# source under driver/ may include the C++ library, its own headers, the property contract it shares
# with the page (shared/), "platform/kernel/wdm.h" and "platform/ks/ks.h", nothing else.
# Run with -DROOT=<source folder>; fails naming each offender.
file(GLOB_RECURSE sources "${ROOT}/driver/*.h" "${ROOT}/driver/*.cpp")
set(offenders "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" path "${line}")
    if(NOT path MATCHES "^(driver|shared)/" AND NOT path STREQUAL "platform/kernel/wdm.h" AND NOT path STREQUAL "platform/ks/ks.h")
      file(RELATIVE_PATH where "${ROOT}" "${source}")
      list(APPEND offenders "  ${where}: ${path}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "The driver includes more than wdm.h, ks.h and its own headers:\n${text}")
endif()
