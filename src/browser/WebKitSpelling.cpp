// Spelling, in the person's languages, with the dictionaries that are
// installed; a language without one is left out without a word.
#include <set>
#include <string>
#include <vector>

#include "browser/WebKitEngine.h"

namespace browser {

namespace {

// Dictionaries are named by language and country ("hu_HU"); a language given
// alone, as LANGUAGE has it ("hu:en"), is looked for where it is mostly written.
std::string Country(const std::string& language) {
  if (language == "en") return "en_US";
  std::string country = language + "_" + language;
  for (std::size_t i = language.size() + 1; i < country.size(); ++i)
    country[i] = g_ascii_toupper(country[i]);
  return country;
}

// The person's languages: "hu_HU.UTF-8", "hu_HU", "hu", "C" become "hu_HU", "hu".
void SetUpSpelling(WebKitWebContext* context) {
  std::vector<std::string> languages;
  std::set<std::string> seen;
  const auto add = [&](const std::string& language) {
    if (seen.insert(language).second) languages.push_back(language);
  };
  for (const gchar* const* name = g_get_language_names(); *name; ++name) {
    const std::string language = *name;
    if (language == "C" || language == "POSIX" || language.find_first_of(".@") != std::string::npos)
      continue;
    add(language);
    if (language.find('_') == std::string::npos) add(Country(language));
  }
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace

// Loading the dictionaries takes from 40 ms (English) to 140 ms (Hungarian)
// on the main thread: not before the window shows, but before the first
// process that shows pages starts, which takes the spelling state with it.
// Turned on under a running one, spelling missed the first words.
void SpellBeforeFirstPage(WebKitWebView* view) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  if (!webkit_web_context_get_spell_checking_enabled(context)) SetUpSpelling(context);
}

}  // namespace browser
