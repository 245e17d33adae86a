# lanemix_warnings(target): the project's warning set, and -Werror on request.
function(lanemix_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      -Wold-style-cast -Wcast-align -Wcast-qual -Wundef
      -Wformat=2 -Wmissing-declarations -Wimplicit-fallthrough)
    if(LANEMIX_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${LANEMIX_WERROR}>:/WX>)
  endif()
endfunction()
