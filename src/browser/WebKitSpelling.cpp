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

void SpellNow(WebKitWebView* view) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  if (!webkit_web_context_get_spell_checking_enabled(context)) SetUpSpelling(context);
}

gboolean OnFirstFocus(GtkWidget* view, GdkEvent*, gpointer) {
  SpellNow(WEBKIT_WEB_VIEW(view));
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(OnFirstFocus), nullptr);
  return GDK_EVENT_PROPAGATE;
}

void OnFirstLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(OnFirstLoad), nullptr);
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) {
        SpellNow(WEBKIT_WEB_VIEW(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
}

}  // namespace

// Loading the dictionaries takes from 40 ms (English) to 140 ms (Hungarian)
// on the main thread. Not before the window shows, then: once the first page
// has loaded and nothing else waits, or when a page first takes the keys,
// where a word can be typed, if that comes first.
void SpellLater(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(OnFirstLoad), nullptr);
  g_signal_connect(view, "focus-in-event", G_CALLBACK(OnFirstFocus), nullptr);
}

}  // namespace browser
