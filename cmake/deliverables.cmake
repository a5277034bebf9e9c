# The five shared libraries of the system. They never link against each
# other: they meet only through dlopen/dlsym at run time.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
find_package(Threads REQUIRED)

# Sources of a deliverable are the C++ files of its folders.
function(vkt_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(vkt_library target output_name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  # Only what the sources mark as exported leaves the library.
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${output_name}
    LIBRARY_OUTPUT_DIRECTORY ${VKT_LIB_OUTPUT_DIR}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/exports.map)
endfunction()

# SANE backend: libsane-vkt600.so.1 with its libsane-vkt600.so link. It carries
# its own copy of the core's ini reader (same source, compiled in).
vkt_sources(SANE_SOURCES sane)
vkt_library(sane-vkt600 libsane-vkt600 SOURCES ${SANE_SOURCES}
            ${CMAKE_SOURCE_DIR}/border/private_profile.cpp)
set_target_properties(sane-vkt600 PROPERTIES SUFFIX ".so" VERSION 1 SOVERSION 1)

# Driver core, device control, image-processing layer and calibration module.
# From the border it compiles the ini reader and the bit-range copy it shares
# with the backend and the image library.
vkt_sources(KVDCORE_SOURCES kvdcore/src src vs/src tessel src_ip)
vkt_library(KvdCore KvdCore SOURCES ${KVDCORE_SOURCES} ${CMAKE_SOURCE_DIR}/border/private_profile.cpp
            ${CMAKE_SOURCE_DIR}/border/bit_copy.cpp)
find_path(JPEG_INCLUDE_DIR jpeglib.h REQUIRED)
target_include_directories(KvdCore PRIVATE ${JPEG_INCLUDE_DIR})

# USB transport over libusb-1.0.
vkt_sources(USB_SOURCES usb)
vkt_library(ZelUSBLinux ZelUSBLinux SOURCES ${USB_SOURCES})
target_link_libraries(ZelUSBLinux PRIVATE PkgConfig::LIBUSB)

# Image library. Its sources compile once into an object library that the
# shared library is made of and that the unit tests link directly, so they can
# call the plain and the vector kernels side by side. Only the C entry points
# marked ZELIP_EXPORT are visible; floating-point results follow the source
# exactly (no contraction into fused multiply-adds).
vkt_sources(ZELIP_SOURCES zelip/src)
add_library(zelip_objects OBJECT ${ZELIP_SOURCES} ${CMAKE_SOURCE_DIR}/border/bit_copy.cpp)
target_include_directories(zelip_objects PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_options(zelip_objects PRIVATE -ffp-contract=off)
set_target_properties(zelip_objects PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
vkt_library(zelip libzelip SOURCES $<TARGET_OBJECTS:zelip_objects>)
set_target_properties(zelip PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Text-direction library: built from an object library as well, so the unit
# tests call the analyser's and the segmenter's internals directly.
vkt_sources(TQD_SOURCES tqd)
if(TQD_SOURCES)
  add_library(tqd_objects OBJECT ${TQD_SOURCES})
  target_include_directories(tqd_objects PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  set_target_properties(tqd_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  vkt_library(tqd tqd SOURCES $<TARGET_OBJECTS:tqd_objects>)
else()
  vkt_library(tqd tqd)
endif()

set(VKT_DELIVERABLES sane-vkt600 KvdCore ZelUSBLinux zelip tqd)
