# Writes the stage page (INPUT) into a C++ source (OUTPUT) that holds it as one constant text,
# so the relay serves it without reading any file at run time.
#   cmake -DINPUT=<stage.html> -DOUTPUT=<ERStagePageText.cpp> -P ERStageEmbed.cmake
file(READ "${INPUT}" text)
set(delimiter "QVSTAGEPAGE")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT} at build time; edit that file instead.\n"
  "#include \"Shared/Relay/ERStagePage.h\"\n\n"
  "namespace qv::relay {\n\n"
  "const std::string_view erStagePageTemplate = R\"${delimiter}(${text})${delimiter}\";\n\n"
  "}  // namespace qv::relay\n")
