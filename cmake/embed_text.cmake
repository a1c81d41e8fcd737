# Writes a text file into a C++ header as one raw string constant, so a file
# of another language (the page script) is kept, read and checked as itself
# and still built into the program.
#
#   cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<constant> -P embed_text.cmake
cmake_minimum_required(VERSION 3.25)
foreach(required INPUT OUTPUT NAME)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_text.cmake needs -D${required}=...")
  endif()
endforeach()

file(READ "${INPUT}" text)
# The raw string ends at ')' + delimiter + '"'; a file holding that sequence
# would end it early.
set(delimiter "QV_EMBED")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds )${delimiter}\" and cannot be embedded as it stands")
endif()

set(content "// Generated from ${INPUT} at build time; edit that file instead.\n#pragma once\n#include <string_view>\n\ninline constexpr std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n")
# Unchanged output stays untouched, so nothing that includes it rebuilds.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
