# Cross-compiling the Windows programs on Linux with mingw-w64 (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF
# The tests need GoogleTest built with the same compilers (scripts/test_windows.sh does that).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTROV_MINGW_PREFIX x86_64-w64-mingw32)
# The compilers of the posix thread model: the default win32 model has no std::mutex or
# std::thread, which the tests and GoogleTest use. Debian installs both.
find_program(KESTROV_MINGW_CXX_POSIX ${KESTROV_MINGW_PREFIX}-g++-posix)
if(KESTROV_MINGW_CXX_POSIX)
  set(CMAKE_C_COMPILER ${KESTROV_MINGW_PREFIX}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${KESTROV_MINGW_PREFIX}-g++-posix)
else()
  set(CMAKE_C_COMPILER ${KESTROV_MINGW_PREFIX}-gcc)
  set(CMAKE_CXX_COMPILER ${KESTROV_MINGW_PREFIX}-g++)
endif()
set(CMAKE_RC_COMPILER ${KESTROV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTROV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs are copied to an installation on their own: no mingw runtime DLL beside them.
# libgcc, libstdc++ and the posix thread model's winpthread are linked statically (-static-libstdc++
# alone switches the link back to DLLs before winpthread); the system's DLLs (kernel32, msvcrt,
# odbc32, ws2_32) stay imports, their import libraries being static archives themselves.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_LINK_SEARCH_END_STATIC ON)
