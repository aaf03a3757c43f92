# Cross-compiling with Debian's cross toolchains (crossbuild-essential-ARCH)
# against multiarch -dev packages (libgtest-dev:ARCH, libxxhash-dev:ARCH),
# the tests run under qemu-user. Give the Debian architecture:
#   cmake -S . -B build/cross-arm64 \
#     -D CMAKE_TOOLCHAIN_FILE=cmake/toolchains/debian-cross.cmake \
#     -D LETTER_TABLE_DEB_ARCH=arm64
# dpkg-architecture supplies the GNU type (the compilers' prefix) and the
# multiarch directory, which differ on some architectures (i386:
# i686-linux-gnu and i386-linux-gnu).
if(NOT LETTER_TABLE_DEB_ARCH)
  message(FATAL_ERROR "Set LETTER_TABLE_DEB_ARCH to a Debian architecture "
                      "(arm64, i386, ...)")
endif()
# Try-compiles configure projects of their own: pass the architecture on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LETTER_TABLE_DEB_ARCH)

function(letter_table_deb_arch variable out)
  execute_process(
    COMMAND dpkg-architecture -a${LETTER_TABLE_DEB_ARCH} -q${variable}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-architecture does not know "
                        "${LETTER_TABLE_DEB_ARCH}")
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()
letter_table_deb_arch(DEB_HOST_GNU_TYPE gnu_type)
letter_table_deb_arch(DEB_HOST_MULTIARCH multiarch)
letter_table_deb_arch(DEB_HOST_GNU_CPU cpu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_C_COMPILER ${gnu_type}-gcc)
set(CMAKE_CXX_COMPILER ${gnu_type}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${multiarch})
# Programs the build runs (tests, their discovery) go through qemu-user,
# with the cross toolchain's own libraries as the target's root.
string(REGEX REPLACE "^i[3-6]86$" "i386" qemu_cpu ${cpu})
find_program(LETTER_TABLE_QEMU NAMES qemu-${qemu_cpu}-static qemu-${qemu_cpu}
             REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LETTER_TABLE_QEMU} -L /usr/${gnu_type})
