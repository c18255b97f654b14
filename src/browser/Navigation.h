// What a typed address comes to by the browser's own rules, whatever engine
// shows the pages: text that is no address, or a script, is refused with its
// reason; a login goes only once the person agrees; what is left is loaded.
#pragma once

#include <functional>
#include <string>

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
