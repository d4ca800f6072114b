# Hardened release binaries (SUMWISE_HARDENING, on in the release presets).
# The interface target sumwise_hardening carries the flags; the project's own
# targets link it privately, so nothing reaches a project that embeds sumwise.
#
# ELF (Linux): position-independent code, -fstack-protector-strong,
# _FORTIFY_SOURCE=3 (level 2 leaves the memset calls of a variable size
# unchecked), -fstack-clash-protection and, on x86, -fcf-protection where the
# compiler takes them; full RELRO and BIND_NOW. SUMWISE_STATIC then links a
# static PIE where the toolchain can link one (with Debian 12's: amd64 and
# arm64), else a dynamic PIE with the C++ runtime linked in, so that it needs
# libc alone.
#
# PE (Windows): ASLR (DYNAMIC_BASE, HIGH_ENTROPY_VA on 64-bit) and DEP
# (NX_COMPAT), which GNU ld gives by default, asked for explicitly so that no
# change of default drops them.
#
# Sets SUMWISE_STATIC_LINK_OPTIONS, the link options of a SUMWISE_STATIC
# sumwise, SUMWISE_STATIC_EXECUTABLE, whether that executable is static, and
# SUMWISE_STATIC_PIE, whether it is a static PIE.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

add_library(sumwise_hardening INTERFACE)
set(SUMWISE_STATIC_LINK_OPTIONS -static)
set(SUMWISE_STATIC_EXECUTABLE TRUE)
set(SUMWISE_STATIC_PIE FALSE)
if(NOT SUMWISE_HARDENING)
    return()
endif()

if(WIN32)
    target_link_options(sumwise_hardening INTERFACE -Wl,--dynamicbase -Wl,--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        target_link_options(sumwise_hardening INTERFACE -Wl,--high-entropy-va)
    endif()
    return()
endif()

# Code -fPIE in executables, -fPIC in libraries. Not through the property
# POSITION_INDEPENDENT_CODE: CMake would then link executables with -pie,
# which after -static-pie makes the executable dynamic.
target_compile_options(sumwise_hardening INTERFACE
    $<IF:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,-fPIE,-fPIC>)
if(NOT SUMWISE_STATIC)
    target_link_options(sumwise_hardening INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
endif()

target_compile_options(sumwise_hardening INTERFACE -fstack-protector-strong
    # Fortification needs the optimiser; undefined first, as a compiler or
    # CPPFLAGS may have defined another level.
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "SUMWISE_HAS${flag}" has)
    check_cxx_compiler_flag(${flag} ${has})
    if(${has})
        target_compile_options(sumwise_hardening INTERFACE ${flag})
    endif()
endforeach()
target_link_options(sumwise_hardening INTERFACE -Wl,-z,relro,-z,now)

# A static PIE needs rcrt1.o and a libc.a that relocates itself, and every
# libc.a object it pulls in must be PIC: i386's __memset_chk, which fortified
# code calls, is not (it calls the memset IFUNC directly), so the test links one.
set(CMAKE_REQUIRED_FLAGS "-fPIE -O2 -D_FORTIFY_SOURCE=3")
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_cxx_source_compiles([[
#include <cstring>
int main(int argc, char** argv) {
    char buffer[64];
    std::memset(buffer, argc, static_cast<std::size_t>(argc) * 8);
    return buffer[argc] + (argv[0] == nullptr);
}]] SUMWISE_LINKS_STATIC_PIE)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(SUMWISE_LINKS_STATIC_PIE)
    set(SUMWISE_STATIC_LINK_OPTIONS -static-pie)
    set(SUMWISE_STATIC_PIE TRUE)
else()
    set(SUMWISE_STATIC_LINK_OPTIONS -pie -static-libstdc++ -static-libgcc)
    set(SUMWISE_STATIC_EXECUTABLE FALSE)
    if(SUMWISE_STATIC)
        message(STATUS "No static PIE with this toolchain: sumwise is a dynamic PIE that needs libc alone")
    endif()
endif()
