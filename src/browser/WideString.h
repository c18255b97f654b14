// The pane's text type: UTF-16, as the address box hands it over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace browser {

using WideString = std::u16string;

// Nothing when the text is not valid UTF-8 or UTF-16.
std::optional<WideString> ToWide(std::string_view utf8);
std::optional<std::string> ToUtf8(const WideString& wide);

}  // namespace browser
