/*
 * Turns typed text into at most one call of `load`, answering a refusal as a failed Status, and
 * separately works out how far back in history to go.
 */
#include "browser/Navigation.h"

#include <glib/gi18n.h>

namespace browser {

Status Admit(const WideString& typed, const std::function<bool(const Address::Login&)>& confirm,
             const std::function<void(const std::string& url, const std::string& plain)>& load) {
  const std::optional<std::string> text = ToUtf8(typed);
  if (!text) return {E_INVALIDARG, _("The address is not valid text")};
  const Address read = ReadAddress(*text);
  switch (read.kind) {
    // Blank input counts as success, though `load` is never called.
    case Address::Kind::Empty:
      return {};
    case Address::Kind::Invalid:
      return {E_INVALIDARG, read.reason};
    case Address::Kind::Url:
      // Declined: nothing is loaded, and nothing failed.
      if (read.login && !confirm(*read.login)) return {};
      if (const std::string secure = HttpsFirst(*text, read); !secure.empty())
        load(secure, read.url);
      else
        load(read.url, {});
      return {};
  }
  return {};
}

}  // namespace browser

namespace browser {

std::optional<std::size_t> StepsBack(const std::vector<bool>& page_made) {
  // Entry `steps - 1` is the newer neighbour: if the page made it, `steps` is where it was made.
  // For {false, true, false, false}, 1 and 2 are skipped and 3 is returned.
  for (std::size_t steps = 1; steps < page_made.size(); ++steps)
    if (!page_made[steps] && !page_made[steps - 1]) return steps;
  return std::nullopt;
}

}  // namespace browser
