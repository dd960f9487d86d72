# Turns NEWS into the Debian changelog of the package. Run as
#   cmake -DNEWS=... -DVERSION=... -DMAINTAINER=... -DOUTPUT=... -P changelog.cmake
# Each release in NEWS is a heading line "Wishboard VERSION (YYYY-MM-DD)"
# followed by "* " items, whose further lines are indented by two blanks.
# The newest release comes first and must be the version being built.

# The English day name of a date, which the changelog's trailer line needs
# (Sakamoto's method; 0 is Sunday).
function(wb_day_name year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

# One release's closing line.
function(wb_trailer date out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" matched "${date}")
  if(NOT matched)
    message(FATAL_ERROR "NEWS: '${date}' is not a date as YYYY-MM-DD")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  wb_day_name(${year} ${month} ${day} day_name)
  math(EXPR index "${month} - 1")
  list(GET month_names ${index} month_name)
  set(${out} " -- ${MAINTAINER}  ${day_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000"
      PARENT_SCOPE)
endfunction()

# Read as text, not as a list: a semicolon in NEWS would split a CMake list.
file(READ "${NEWS}" news)
string(REPLACE ";" "<wb-semicolon>" news "${news}")
string(REPLACE "\n" ";" lines "${news}")
set(text "")
set(release "")
set(first_version "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Wishboard ([0-9][0-9.]*) \\(([0-9-]+)\\)$")
    if(release)
      string(APPEND text "\n${trailer}\n\n")
    endif()
    set(release ${CMAKE_MATCH_1})
    if(NOT first_version)
      set(first_version ${release})
    endif()
    wb_trailer(${CMAKE_MATCH_2} trailer)
    string(APPEND text "wishboard (${release}) unstable; urgency=medium\n\n")
  elseif(line MATCHES "^\\* (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "NEWS: a line that is no heading, item or continuation: ${line}")
  endif()
endforeach()
if(NOT first_version STREQUAL VERSION)
  message(FATAL_ERROR "NEWS: the newest release is '${first_version}', but the version built is ${VERSION}")
endif()
string(APPEND text "\n${trailer}\n")
string(REPLACE "<wb-semicolon>" ";" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
