# Writes OUTPUT, a C++ source that holds the viewer page INPUT as a string.
#   cmake -DINPUT=viewer/viewer.html -DOUTPUT=viewer_template.cpp -P embed_viewer.cmake
file(READ "${INPUT}" page)
string(FIND "${page}" ")kelvanor_viewer\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the string literal's closing delimiter")
endif()
file(WRITE "${OUTPUT}" "// Generated from viewer/viewer.html by cmake/embed_viewer.cmake.\n"
  "#include \"arena/viewer_page.h\"\n\n"
  "namespace arena {\n\n"
  "const char* viewerTemplate() {\n"
  "  return R\"kelvanor_viewer(${page})kelvanor_viewer\";\n"
  "}\n\n"
  "}  // namespace arena\n")
