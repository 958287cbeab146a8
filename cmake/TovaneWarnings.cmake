# Warnings are errors in our own code; third-party headers come in as system headers.
function(tovane_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-qual -Wformat=2
    -Wundef -Wimplicit-fallthrough -Werror)
endfunction()
