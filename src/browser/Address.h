// How the component reads a typed address, as a browser's address bar does.
#pragma once

#include <string>
#include <string_view>

namespace browser {

struct Address {
  enum class Kind { Empty, Url, Invalid };
  Kind kind = Kind::Empty;
  std::string url;     // Kind::Url: what the engine is asked to load
  std::string reason;  // Kind::Invalid: why no address can be made of the text
};

// `text` is UTF-8 as typed.
Address ReadAddress(std::string_view text);

}  // namespace browser
