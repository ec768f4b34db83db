set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run32)
# Code generation of the project's own targets. Floating-point values are computed in SSE2
# registers in double precision, as in the 64-bit build: the x87 unit keeps intermediate
# results in 80 bits, so that one value computed twice could compare unequal with itself
# when one copy had been stored. The stack is realigned where SSE data needs it, since
# Windows calls into the module on 4-byte aligned stacks. Each function is kept in one
# piece (no cold part apart), so that its code and its name in the debug map are one range.
set(ZEL_TARGET_FLAGS -msse2 -mfpmath=sse -mstackrealign -fno-reorder-blocks-and-partition)
