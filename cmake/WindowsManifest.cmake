# The application manifest of sumwise.exe (resource RT_MANIFEST, from
# src/Platform/Windows/sumwise.rc): sumwise.manifest.in with the project's
# version in the four numbers of an assembly identity, and the processor the
# compiler builds for, as Windows names it there. Windows
# checks it against the program when it builds the activation context; a
# wrong one stops the program from starting ("side-by-side configuration is
# incorrect"). .ci/hardening.py checks it against the PE header's Machine.
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(__x86_64__ "" SUMWISE_COMPILES_AMD64)
check_cxx_symbol_exists(__i386__ "" SUMWISE_COMPILES_X86)
check_cxx_symbol_exists(__aarch64__ "" SUMWISE_COMPILES_ARM64)
if(SUMWISE_COMPILES_AMD64)
    set(SUMWISE_MANIFEST_PROCESSOR amd64)
elseif(SUMWISE_COMPILES_X86)
    set(SUMWISE_MANIFEST_PROCESSOR x86)
elseif(SUMWISE_COMPILES_ARM64)
    set(SUMWISE_MANIFEST_PROCESSOR arm64)
else()
    message(FATAL_ERROR "No manifest processor known for ${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(SUMWISE_MANIFEST_VERSION ${PROJECT_VERSION_MAJOR})
foreach(part MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part} STREQUAL "")
        string(APPEND SUMWISE_MANIFEST_VERSION .0)
    else()
        string(APPEND SUMWISE_MANIFEST_VERSION .${PROJECT_VERSION_${part}})
    endif()
endforeach()

set(windows ${PROJECT_SOURCE_DIR}/src/Platform/Windows)
set(manifest_dir ${CMAKE_CURRENT_BINARY_DIR}/manifest)
configure_file(${windows}/sumwise.manifest.in ${manifest_dir}/sumwise.manifest @ONLY)
enable_language(RC)
target_sources(sumwise_command PRIVATE ${windows}/sumwise.rc)
set_source_files_properties(${windows}/sumwise.rc PROPERTIES OBJECT_DEPENDS ${manifest_dir}/sumwise.manifest)
# windres finds the manifest on the include path, for every target of the
# project that compiles sumwise.rc (the Windows tests share it).
target_include_directories(sumwise_cxx INTERFACE $<$<COMPILE_LANGUAGE:RC>:${manifest_dir}>)
