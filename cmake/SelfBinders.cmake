# At start-up the dynamic loader looks up each symbol that a library binds by
# walking all loaded objects in their load order. A few libraries that the
# engine brings in bind tens of thousands of their own symbols (a speech
# voice's data tables, the script engine), and they load far down that order:
# half of all the walking at every launch. Named first among the program's
# needed libraries, they load first and each such lookup ends at once; every
# other lookup passes one object more, so only the heavy ones are worth it.
#
# bongeszo_self_binders(LIBRARY THRESHOLD OUT): the libraries that LIBRARY
# loads (as the loader finds them) which bind at least THRESHOLD of their own
# symbols, the most first; OUT is empty where that cannot be found out.
function(bongeszo_self_binders library threshold out)
  set(${out} "" PARENT_SCOPE)
  find_program(BONGESZO_LDD ldd)
  find_program(BONGESZO_AWK NAMES awk mawk gawk)
  if(CMAKE_CROSSCOMPILING OR NOT BONGESZO_LDD OR NOT BONGESZO_AWK OR NOT CMAKE_READELF)
    return()
  endif()
  execute_process(COMMAND ${BONGESZO_LDD} ${library} OUTPUT_VARIABLE listing
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    return()
  endif()
  string(REGEX MATCHALL "[^ \t\n]+ => /[^ \t\n]+" found "${listing}")
  set(weighed "")
  foreach(entry IN LISTS found)
    string(REGEX REPLACE " => .*" "" name "${entry}")
    string(REGEX REPLACE ".* => " "" path "${entry}")
    # Relocations against a symbol that the library itself defines (a value
    # other than zero); relative ones need no lookup and have no symbol.
    execute_process(COMMAND ${CMAKE_READELF} --relocs --wide ${path}
                    COMMAND ${BONGESZO_AWK} "NF >= 5 && $4 ~ /^[0-9a-f]+$/ && $4 !~ /^0+$/ {n++} END {print n + 0}"
                    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(count MATCHES "^[0-9]+$" AND count GREATER_EQUAL threshold)
      # zero-padded, so that a sort of the texts sorts the counts
      string(LENGTH "${count}" digits)
      math(EXPR pad "12 - ${digits}")
      string(REPEAT "0" ${pad} zeros)
      list(APPEND weighed "${zeros}${count}:${name}")
    endif()
  endforeach()
  list(SORT weighed ORDER DESCENDING)
  list(TRANSFORM weighed REPLACE "^[0-9]+:" "")
  set(${out} "${weighed}" PARENT_SCOPE)
endfunction()
