# Writes a C++ source defining `std::string_view NAME()` that returns INPUT's bytes, so that
# a text of the repository is served exactly as committed:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DHEADER=name.h -DNAME=Function -P embed_text.cmake
file(READ "${INPUT}" content)
set(delimiter "embedded_text")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's closing sequence )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.partial"
  "// Made by cmake/embed_text.cmake from ${INPUT}; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "std::string_view ${NAME}() {\n"
  "  static constexpr char kText[] = R\"${delimiter}(${content})${delimiter}\";\n"
  "  return {kText, sizeof kText - 1};\n"
  "}\n")
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
