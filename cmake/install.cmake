# Installed layout: the backend in SANE's backend directory with its dll.d
# entry, the product libraries and ini files under /opt.
include(GNUInstallDirs)
# The frontends' dll backend looks in the system's SANE library directory.
execute_process(COMMAND pkg-config --variable=libdir sane-backends
                OUTPUT_VARIABLE VKT_SANE_LIBDIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VKT_SANE_LIBDIR)
  set(VKT_SANE_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
endif()
set(VKT_SANE_BACKEND_DIR "${VKT_SANE_LIBDIR}/sane" CACHE PATH "SANE backend directory")
set(VKT_SANE_CONFIG_DIR "/etc/sane.d" CACHE PATH "SANE configuration directory")
# The product's fixed paths: the code knows no others.
set(VKT_LIBRARY_DIR "/opt/Norva/vka220")
set(VKT_BACKEND_INI_DIR "/opt/Norva/vkt600")
find_file(VKT_SYSTEM_LIBJPEG NAMES libjpeg.so.62 PATHS /usr/lib/x86_64-linux-gnu /usr/lib64 /usr/lib)

install(TARGETS sane-vkt600 LIBRARY DESTINATION ${VKT_SANE_BACKEND_DIR} NAMELINK_SKIP)
install(TARGETS KvdCore ZelUSBLinux zelip tqd LIBRARY DESTINATION ${VKT_LIBRARY_DIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/vkt600.sane.ini DESTINATION ${VKT_BACKEND_INI_DIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/vka220.ini DESTINATION ${VKT_LIBRARY_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/dll.d/vkt600 DESTINATION ${VKT_SANE_CONFIG_DIR}/dll.d)
if(VKT_SYSTEM_LIBJPEG)
  install(CODE "execute_process(COMMAND ${CMAKE_COMMAND} -E create_symlink ${VKT_SYSTEM_LIBJPEG} \$ENV{DESTDIR}${VKT_LIBRARY_DIR}/libjpeg.so)")
endif()
