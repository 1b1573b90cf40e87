# src/web/draining_read.h specialises reactive_socket_recv_op_base, a detail template of
# Asio, as Boost 1.81 writes it. A Boost of another version stops the configuration here
# until the header has been compared with that version's template (CONTRIBUTING.md); the
# header's assumptions on Asio's internals are compiled as well, so that a change of them
# fails here with their names rather than deep inside src/web.
set(WALLETD_DRAINING_READ_BOOST_VERSION 1.81.0)
if(NOT Boost_VERSION VERSION_EQUAL WALLETD_DRAINING_READ_BOOST_VERSION)
  message(FATAL_ERROR
    "src/web/draining_read.h was written for Boost ${WALLETD_DRAINING_READ_BOOST_VERSION} "
    "and this build finds Boost ${Boost_VERSION}. Compare the header with Asio's "
    "reactive_socket_recv_op_base of the new version, count the reads per request with "
    "bench/http/syscalls.sh, then set WALLETD_DRAINING_READ_BOOST_VERSION in "
    "cmake/CheckDrainingRead.cmake (see CONTRIBUTING.md).")
endif()

get_directory_property(walletd_definitions COMPILE_DEFINITIONS)
list(TRANSFORM walletd_definitions PREPEND "-D")
# Compiled only: a static library needs no main.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
try_compile(walletd_draining_read_fits
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/draining_read_check.cpp
  COMPILE_DEFINITIONS ${walletd_definitions}
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
  LINK_LIBRARIES Boost::headers Threads::Threads
  CXX_STANDARD 23
  CXX_STANDARD_REQUIRED ON
  OUTPUT_VARIABLE walletd_draining_read_output)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
if(NOT walletd_draining_read_fits)
  message(FATAL_ERROR
    "src/web/draining_read.h no longer fits Asio's read operation of Boost ${Boost_VERSION}:\n"
    "${walletd_draining_read_output}")
endif()
