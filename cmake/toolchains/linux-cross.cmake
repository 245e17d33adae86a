# Cross build for Linux on another processor with Debian's cross compilers,
# tests run under qemu-user. Set LANEMIX_CROSS to the processor, for example
#   cmake -B build/cross-s390x -DLANEMIX_CROSS=s390x \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-cross.cmake
# Needs g++-<processor>-linux-gnu and qemu-user (tools/cross-test installs them).
# The environment carries the choice into the projects of CMake's own checks,
# which do not see this project's cache.
if(LANEMIX_CROSS)
  set(ENV{LANEMIX_CROSS} ${LANEMIX_CROSS})
else()
  set(LANEMIX_CROSS $ENV{LANEMIX_CROSS})
endif()
if(NOT LANEMIX_CROSS)
  message(FATAL_ERROR "set LANEMIX_CROSS to the target processor, for example s390x or aarch64")
endif()
set(_triple ${LANEMIX_CROSS}-linux-gnu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LANEMIX_CROSS})
set(CMAKE_C_COMPILER ${_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_triple}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${LANEMIX_CROSS} -L /usr/${_triple})

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
