# Install rules and the Debian package. `cmake --install` lays out the binary, the systemd
# unit and the documentation; `cpack` turns the same layout into a .deb whose runtime
# Depends are computed by dpkg-shlibdeps from the libraries the binary links.
include(GNUInstallDirs)

set(WALLETD_PACKAGE_MAINTAINER "walletd maintainers <maintainers@walletd.example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(WALLETD_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Unit directory, relative to the install prefix")

# Debian policy wants 0755 directories; CMake's default would follow the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(TARGET walletd)
  install(TARGETS walletd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The unit names the binary by its installed path (under the prefix given at configure time).
set(deploy_dir ${PROJECT_SOURCE_DIR}/deploy)
file(READ ${deploy_dir}/systemd/walletd.service unit_text)
string(REPLACE "/usr/bin/walletd" "${CMAKE_INSTALL_FULL_BINDIR}/walletd" unit_text "${unit_text}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/deploy/walletd.service CONTENT "${unit_text}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deploy_dir}/systemd/walletd.service)
install(FILES ${PROJECT_BINARY_DIR}/deploy/walletd.service DESTINATION ${WALLETD_SYSTEMD_UNIT_DIR})

# Debian wants the changelog compressed reproducibly (no name, no time stamp).
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deploy/changelog.gz
                   COMMAND gzip -9nc ${deploy_dir}/package/changelog > ${PROJECT_BINARY_DIR}/deploy/changelog.gz
                   DEPENDS ${deploy_dir}/package/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/deploy/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${deploy_dir}/package/copyright ${PROJECT_BINARY_DIR}/deploy/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${deploy_dir}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME DEPLOYMENT.md)
install(FILES ${deploy_dir}/nginx/walletd.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The manual page, made from the binary's --help and --version, so it lists the settings the
# binary has (help2man, from scripts/setup.sh; without it there is no page). A sanitizer
# build is never packaged, and its binary is not run at build time.
find_program(WALLETD_HELP2MAN help2man)
if(WALLETD_HELP2MAN AND TARGET walletd AND NOT WALLETD_SANITIZE)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deploy/walletd.1.gz
                     COMMAND ${WALLETD_HELP2MAN} --no-info --no-discard-stderr
                             --name "stateless HTTP/JSON wallet key and signature service"
                             --output ${PROJECT_BINARY_DIR}/deploy/walletd.1 $<TARGET_FILE:walletd>
                     COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/deploy/walletd.1
                     DEPENDS walletd VERBATIM)
  add_custom_target(package_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/deploy/walletd.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/deploy/walletd.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME walletd)
# The version that `walletd --version` prints; deploy/package/changelog names it too.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${WALLETD_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees only linked libraries; libcurl is opened at the first upload.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88)")
# Uploads reach the object store over TLS.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "stateless HTTP/JSON wallet key and signature service
walletd serves fourteen HTTP routes on port 30505: it creates mnemonics,
derives hierarchical deterministic SM2 key pairs, converts keys and makes
addresses, signs and verifies with SM2, computes SM3 digests and HMAC-SM3
API credentials, and uploads files to an object store with credentials that
the caller supplies. It keeps nothing between requests.")
include(CPack)

if(WALLETD_TESTS AND TARGET walletd)
  add_test(NAME deploy_config COMMAND bash ${deploy_dir}/check-config.sh $<TARGET_FILE:walletd>)
endif()
