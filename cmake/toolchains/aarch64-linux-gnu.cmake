# Cross build for 64-bit Arm Linux with Debian's aarch64 cross compilers
# (crossbuild-essential-arm64) against the arm64 builds of the libraries,
# installed multiarch beside the amd64 ones (scripts/install-arm64-deps).
# Test programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The cross C library lives under /usr/aarch64-linux-gnu, the arm64 libraries
# under /usr/lib/aarch64-linux-gnu; the headers in /usr/include are shared
# between the architectures. Programs (pkg-config, qemu) are the build
# machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Only arm64 libraries: /usr/lib/x86_64-linux-gnu is never searched.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# pkg-config reads only the arm64 .pc files, and the one for Netpbm that
# Debian cannot install for arm64 beside amd64 (see that folder).
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig:${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu-pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest (and test discovery at build time) runs the test programs under
# qemu-user. Its prefix is the root, where libc6:arm64 lays out the arm64
# loader (/lib/ld-linux-aarch64.so.1) beside the libraries it then loads.
# Not /usr/aarch64-linux-gnu: the loader of the cross C library there is of
# another build than the multiarch libc.so.6 it goes on to find in
# /lib/aarch64-linux-gnu, and a program that starts a thread then hangs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
