// The application title: what the error box carries as its caption.
#pragma once

#include <string>

namespace framework {

// "BONGESZO" from "/usr/bin/BONGESZO.bin" becomes "Bongeszo": the file name
// without directory and extension, all but the first character in lower case.
// A name that is not valid text is shown as GLib shows such file names.
std::string ExeTitle(const std::string& path);

}  // namespace framework
