# Every dependency comes from Debian's packages or from deps/ (filled by scripts/fetch-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Boost 1.81 REQUIRED)
pkg_check_modules(FYAML REQUIRED IMPORTED_TARGET libfyaml)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma)
# Unicode character properties and full lower-casing of search and chunking text.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

set(QUILLVANE_DEPS_DIR ${PROJECT_SOURCE_DIR}/deps CACHE PATH "Unpacked npm-carried SDKs")
set(ORT_DIR ${QUILLVANE_DEPS_DIR}/onnxruntime)
if(NOT EXISTS ${ORT_DIR}/include/onnxruntime_cxx_api.h)
  message(FATAL_ERROR "ONNX Runtime is missing: run scripts/setup.sh")
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION ${ORT_DIR}/lib/libonnxruntime.so.1
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_INCLUDE_DIRECTORIES ${ORT_DIR}/include
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${ORT_DIR}/include)
set(CMAKE_BUILD_RPATH ${ORT_DIR}/lib)
set(CMAKE_INSTALL_RPATH "$ORIGIN;$ORIGIN/../lib")

find_package(GTest REQUIRED)
find_package(benchmark QUIET)
