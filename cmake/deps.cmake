find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBTORRENT REQUIRED IMPORTED_TARGET libtorrent-rasterbar)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET GLOBAL gumbo)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET GLOBAL sqlite3)

# libtorrent's ABI depends on these Asio switches: every translation unit that
# includes Asio must agree with the library build, so they are set globally.
add_compile_definitions(
  TORRENT_LINKING_SHARED BOOST_ASIO_ENABLE_CANCELIO BOOST_ASIO_NO_DEPRECATED
  TORRENT_USE_OPENSSL TORRENT_USE_LIBCRYPTO TORRENT_SSL_PEERS BOOST_ALL_NO_LIB)

if(LANTO_TESTS)
  find_package(GTest REQUIRED)
endif()
if(LANTO_BENCH)
  find_package(benchmark QUIET)
endif()
