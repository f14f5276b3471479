# The module's two units reach each other through one header each way: the
# shell (winuiwin.cpp) reaches the effect through effect.h, the effect
# (wind.cpp) reaches the shell through shell_services.h.  Fails when either
# unit includes a header of the module beyond those (the shell's own
# shell.h in the effect, for one).
#   cmake -DSRC=<the module's source folder> -P unit_includes.cmake
function(check_unit file allowed)
  file(STRINGS ${SRC}/${file} lines REGEX "^#include \"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    # Headers of other rooms (kernels/, platform/, windq7/) are no part of
    # either unit.
    if(header MATCHES "/")
      continue()
    endif()
    list(FIND allowed ${header} at)
    if(at EQUAL -1)
      message(SEND_ERROR "${file} includes ${header}; it may reach the module's other unit only through ${allowed}")
    endif()
  endforeach()
endfunction()

check_unit(wind.cpp "effect.h;shell_services.h")
check_unit(winuiwin.cpp "effect.h;shell.h")
