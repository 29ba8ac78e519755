# Cross-building for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
# The posix thread model is the one whose libstdc++ has std::thread and
# std::mutex; the C and C++ runtimes and winpthreads are linked in statically
# so that each .exe runs alone, on Windows as under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TREECLIP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TREECLIP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TREECLIP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TREECLIP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TREECLIP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests run the test programs through Wine, by way
# of scripts/wine-run, which starts again a program Wine failed to start.
find_program(TREECLIP_WINE wine)
if(TREECLIP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
endif()
