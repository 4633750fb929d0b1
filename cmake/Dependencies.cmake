# Every dependency comes from Debian's packages or from deps/ (filled by scripts/fetch-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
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
# Release signatures (Ed25519 and BLAKE2b, as minisign writes them) and release archives.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(LibArchive REQUIRED)
# Dictation's microphone: PulseAudio's API (PipeWire's pulse server answers it too).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)

set(QUILLVANE_DEPS_DIR ${PROJECT_SOURCE_DIR}/deps CACHE PATH "Unpacked npm-carried SDKs")
set(ORT_DIR ${QUILLVANE_DEPS_DIR}/onnxruntime)
if(NOT EXISTS ${ORT_DIR}/include/onnxruntime_cxx_api.h)
  message(FATAL_ERROR "ONNX Runtime is missing: run scripts/setup.sh")
endif()
# The programs load ONNX Runtime when they first embed (src/core/embed/onnx_model.cpp), never at
# start: its headers only, with the C++ API's pointer to the runtime set by hand once it is
# loaded. The library is found on the programs' run path, which names its folder.
add_library(onnxruntime INTERFACE)
target_include_directories(onnxruntime SYSTEM INTERFACE ${ORT_DIR}/include)
target_compile_definitions(onnxruntime INTERFACE ORT_API_MANUAL_INIT)
target_link_libraries(onnxruntime INTERFACE ${CMAKE_DL_LIBS})
set(CMAKE_BUILD_RPATH ${ORT_DIR}/lib)
set(CMAKE_INSTALL_RPATH "$ORIGIN;$ORIGIN/../lib")

# SQLite, from its amalgamation: the options of Debian's build that change behaviour are kept
# (secure delete, LIKE on blobs, the variable limit, URI names), its small-allocation cache is
# on and its memory accounting, which takes a process-wide mutex per allocation, is off. Files it
# creates get 8 KiB pages: the index is mostly chunk text and full-text rows, which then take
# fewer page splits and log frames (existing files keep the page size they were made with). Always
# optimised, whatever the build type of our own code. Its symbols stay inside our programs, so a
# library that brings its own SQLite (the desktop's web view) keeps that one.
set(SQLITE_DIR ${QUILLVANE_DEPS_DIR}/sqlite)
if(NOT EXISTS ${SQLITE_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLite's amalgamation is missing: run scripts/setup.sh")
endif()
add_library(quillvane_sqlite STATIC ${SQLITE_DIR}/sqlite3.c)
target_compile_definitions(quillvane_sqlite
  PRIVATE SQLITE_THREADSAFE=1 SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_ENABLE_FTS5 SQLITE_ENABLE_MATH_FUNCTIONS
    SQLITE_ENABLE_DBSTAT_VTAB SQLITE_SECURE_DELETE SQLITE_LIKE_DOESNT_MATCH_BLOBS SQLITE_MAX_VARIABLE_NUMBER=250000
    SQLITE_USE_URI=1 SQLITE_MAX_SCHEMA_RETRY=25 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_PAGE_SIZE=8192
    HAVE_USLEEP=1 HAVE_NANOSLEEP=1 HAVE_FDATASYNC=1 HAVE_LOCALTIME_R=1 HAVE_GMTIME_R=1 HAVE_POSIX_FALLOCATE=1
    HAVE_MALLOC_USABLE_SIZE=1 HAVE_STRCHRNUL=1 HAVE_ISNAN=1 HAVE_STDINT_H=1 HAVE_INTTYPES_H=1)
target_compile_options(quillvane_sqlite PRIVATE -O2 -w)
set_target_properties(quillvane_sqlite PROPERTIES C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
target_include_directories(quillvane_sqlite SYSTEM INTERFACE ${SQLITE_DIR})
target_link_libraries(quillvane_sqlite PRIVATE Threads::Threads m)

find_package(GTest REQUIRED)
find_package(benchmark QUIET)

# whisper.cpp with ggml, the speech recogniser of dictation: static, for any x86-64 with AVX2
# rather than for this machine's processor, without its examples, tests, server or OpenMP (ggml's
# own thread pool serves). Always built as for a release, whatever the build type of our own code:
# a pass at -O0 takes minutes, and ggml's debug assertions end the program on a value out of
# range where a release goes on. Its headers come in as SYSTEM, so our warnings stay ours.
set(WHISPER_DIR ${QUILLVANE_DEPS_DIR}/whisper.cpp)
if(NOT EXISTS ${WHISPER_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "whisper.cpp is missing: run scripts/setup.sh")
endif()
block()
  set(BUILD_SHARED_LIBS OFF)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(GGML_NATIVE OFF)
  set(GGML_OPENMP OFF)
  set(GGML_CCACHE OFF)
  set(GGML_ALL_WARNINGS OFF)
  set(WHISPER_ALL_WARNINGS OFF)
  set(WHISPER_BUILD_TESTS OFF)
  set(WHISPER_BUILD_EXAMPLES OFF)
  set(WHISPER_BUILD_SERVER OFF)
  set(WHISPER_CURL OFF)
  set(WHISPER_SDL2 OFF)
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_DEBUG "-O2 -g -DNDEBUG")
  endforeach()
  add_subdirectory(${WHISPER_DIR} ${CMAKE_BINARY_DIR}/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
endblock()
