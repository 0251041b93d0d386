# Writes OUTPUT, a C++ source that holds the viewer page INPUT as a string.
#   cmake -DINPUT=viewer/viewer.html -DOUTPUT=viewer_template.cpp -P embed_viewer.cmake
# The page is cut into literals of at most kPart characters, joined once at
# run time: a single literal may be longer than compilers must support.
file(READ "${INPUT}" page)
string(FIND "${page}" ")kelvanor_viewer\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the string literal's closing delimiter")
endif()
set(part 16000)
file(WRITE "${OUTPUT}" "// Generated from viewer/viewer.html by cmake/embed_viewer.cmake.\n"
  "#include <string>\n\n"
  "#include \"arena/replay/viewer_page.h\"\n\n"
  "namespace arena {\n\n"
  "const char* viewerTemplate() {\n"
  "  static const char* const kParts[] = {\n")
string(LENGTH "${page}" length)
set(at 0)
while(at LESS length)
  string(SUBSTRING "${page}" ${at} ${part} piece)
  file(APPEND "${OUTPUT}" "    R\"kelvanor_viewer(${piece})kelvanor_viewer\",\n")
  math(EXPR at "${at} + ${part}")
endwhile()
file(APPEND "${OUTPUT}" "  };\n"
  "  static const std::string page = [] {\n"
  "    std::string text;\n"
  "    for (const char* piece : kParts) text += piece;\n"
  "    return text;\n"
  "  }();\n"
  "  return page.c_str();\n"
  "}\n\n"
  "}  // namespace arena\n")
