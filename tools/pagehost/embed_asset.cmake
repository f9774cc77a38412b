# Writes a C++ source that holds one file's bytes as a string: cmake -DINPUT=... -DOUTPUT=... -DNAME=...
file(READ "${INPUT}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${content}")
# Break the literal into lines of 32 bytes so that the source stays readable by tools.
string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){32})" "\\1\"\n\"" escaped "${escaped}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace pagehost::assets {\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME}(\n\"${escaped}\", sizeof(\n\"${escaped}\") - 1);\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
