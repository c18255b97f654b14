// What a typed address comes to by the browser's own rules, whatever engine
// shows the pages: text that is no address, or a script, is refused with its
// reason; a login goes only once the person agrees; what is left is loaded.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/Address.h"
#include "browser/Status.h"
#include "browser/WideString.h"

namespace browser {

// `confirm` asks about a login before anything is sent; `load` gets the URL,
// and `plain`, the same address over http, where the URL is the https one
// tried first for a name typed without a scheme (else "").
Status Admit(const WideString& typed, const std::function<bool(const Address::Login&)>& confirm,
             const std::function<void(const std::string& url, const std::string& plain)>& load);

}  // namespace browser

namespace browser {

// Vissza goes back past the entries of history that a page made by itself
// (moving within itself with no click or key of the person's), and past the
// entry they were made on, as other browsers do: a page cannot keep the
// person by filling history. `page_made` holds, from the current entry back
// to the oldest, whether the page made it. Returns how many entries back
// Vissza goes; none where every entry back is skipped.
std::optional<std::size_t> StepsBack(const std::vector<bool>& page_made);

}  // namespace browser
