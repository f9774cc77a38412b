// The resource script of a component, compiled at build time into its resource file. One
// statement per line, '#' starts a comment line, texts are double-quoted UTF-8 with \" \\ \n \t:
//
//   VERSION 1.1.0.186                      file and product version
//   STRINGTABLE ENG                         ENG, CHS, CHT or a language number; then lines
//     301 "DEVICE PROPERTY"                 id and text
//   END
//   DIALOG 1110 0 0 403 426 [CAPTION "..."] [STYLE DS_CONTROL|WS_CHILD]
//     GROUPBOX 19080 "" 7 7 389 120         kind, id, text, x y width height in dialog units,
//     RADIOBUTTON 19127 "DEVICE" 7 140 80 14 STYLE BS_PUSHLIKE|WS_GROUP   then options:
//     EDITTEXT 1135 "" 10 10 40 12 STYLE ES_NUMBER HIDDEN DISABLED        STYLE adds to the
//   END                                                                    kind's own styles
//
// Kinds: LTEXT CTEXT RTEXT GROUPBOX PUSHBUTTON DEFPUSHBUTTON CHECKBOX (automatic) RADIOBUTTON
// (automatic) EDITTEXT COMBOBOX (drop-down list) TRACKBAR. Control id -1 may repeat (labels).
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/resources/resource_bundle.h"

namespace win32::rc {

// Parses a whole script; on failure `error` names the line ("<name>:<line>: <problem>").
bool ParseResourceScript(std::string_view text, std::string_view name, resources::ResourceBundle* bundle,
                         std::string* error);

}  // namespace win32::rc
