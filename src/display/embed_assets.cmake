# Writes OUTPUT, a C++ source that holds every file of INPUT_DIR (the screen
# page) as a byte array with its name and content type, so that the program
# serves its page without reading any file at run time.
#
#   cmake -DINPUT_DIR=ui -DOUTPUT=embedded_ui.cpp -P embed_assets.cmake
#
# EXTRA_FILES, a list of absolute paths separated by '|', adds files from
# outside ui/ (a library the system provides), served under their own names.

cmake_minimum_required(VERSION 3.25)

# The whole page is loaded at every start and every reload of the tab: it
# stays small, and a file that would push it over stops the build. The limit
# is the program's kMaxScreenPageBytes (embedded_assets.h).
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/embedded_assets.h" limit_line
     REGEX "kMaxScreenPageBytes = [0-9 *]+")
if(NOT limit_line MATCHES "= ([0-9][0-9 *]*[0-9])")
  message(FATAL_ERROR "embedded_assets.h declares no kMaxScreenPageBytes")
endif()
math(EXPR MAX_TOTAL_BYTES "${CMAKE_MATCH_1}")

file(GLOB names LIST_DIRECTORIES false RELATIVE "${INPUT_DIR}" "${INPUT_DIR}/*")
list(SORT names)
set(paths "")
foreach(name IN LISTS names)
  list(APPEND paths "${INPUT_DIR}/${name}")
endforeach()
if(EXTRA_FILES)
  string(REPLACE "|" ";" extra_paths "${EXTRA_FILES}")
  foreach(path IN LISTS extra_paths)
    get_filename_component(name "${path}" NAME)
    if(name IN_LIST names)
      message(FATAL_ERROR "${path}: ui/ has a file of the same name")
    endif()
    list(APPEND names "${name}")
    list(APPEND paths "${path}")
  endforeach()
endif()
if(NOT "index.html" IN_LIST names)
  message(FATAL_ERROR "${INPUT_DIR} has no index.html, the page that the server shows")
endif()

# Sixteen bytes to a line (CMake's expressions have no counted repetition).
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row_pattern)

set(arrays "")
set(table "")
set(total 0)
set(index 0)
foreach(name path IN ZIP_LISTS names paths)
  # The name is a path of the server and a C++ string: keep it plain.
  if(NOT name MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
    message(FATAL_ERROR "ui/${name}: a page file's name is letters, digits, '.', '_' and '-'")
  endif()
  get_filename_component(extension "${name}" LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(extension STREQUAL ".png")
    set(type "image/png")
  else()
    message(FATAL_ERROR "ui/${name}: no content type is known for '${extension}'")
  endif()

  file(SIZE "${path}" size)
  math(EXPR total "${total} + ${size}")
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${row_pattern})" "\\1\n    " bytes "${bytes}")
  # A trailing zero keeps an empty file a valid array; the size leaves it out.
  string(APPEND arrays "const uint8_t kFile${index}[] = {\n    ${bytes}0};\n")
  string(APPEND table "    {\"${name}\", \"${type}\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

if(total GREATER MAX_TOTAL_BYTES)
  message(FATAL_ERROR "the screen page is ${total} bytes, over its limit of ${MAX_TOTAL_BYTES}")
endif()

set(source "// Generated from ui/ by src/display/embed_assets.cmake; do not edit.
#include <cstdint>

#include \"display/embedded_assets.h\"

namespace orvella {
namespace {
${arrays}
const EmbeddedAsset kAssets[] = {
${table}};
}  // namespace

std::span<const EmbeddedAsset> EmbeddedAssets() {
    return kAssets;
}

}  // namespace orvella
")

file(WRITE "${OUTPUT}" "${source}")
