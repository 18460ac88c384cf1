# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (POSIX threads, so
# std::thread and std::mutex work). The libraries come from the sysroot that
# tools/windows/build-sysroot.sh makes; pass its folder as QB_WIN_SYSROOT
# (-D or the environment). Qt's moc, rcc and uic are the host's: Debian's Qt
# is the same version as the sysroot's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QB_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QB_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QB_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QB_MINGW}-windres)
set(CMAKE_AR ${QB_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QB_MINGW}-ranlib CACHE FILEPATH "")

if(NOT QB_WIN_SYSROOT AND DEFINED ENV{QB_WIN_SYSROOT})
  set(QB_WIN_SYSROOT $ENV{QB_WIN_SYSROOT})
endif()
# try_compile projects get the toolchain but not the cache: pass it on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QB_WIN_SYSROOT)

# The sysroot's Qt and libraries sit beside MinGW's own root; with the root
# path modes below nothing of the host's /usr is found by mistake.
set(CMAKE_FIND_ROOT_PATH /usr/${QB_MINGW})
if(QB_WIN_SYSROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QB_WIN_SYSROOT}/qt ${QB_WIN_SYSROOT}/libs)
  set(ENV{PKG_CONFIG_LIBDIR} ${QB_WIN_SYSROOT}/libs/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's build tools from the host.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
