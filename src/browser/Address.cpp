#include "browser/Address.h"

#include <glib.h>
#include <glib/gi18n.h>

namespace browser {

namespace {

std::string_view TrimSpace(std::string_view text) {
  auto space = [](std::string_view t, bool front) {
    const char* p = front ? t.data() : g_utf8_find_prev_char(t.data(), t.data() + t.size());
    return p && g_unichar_isspace(g_utf8_get_char_validated(p, t.data() + t.size() - p))
               ? static_cast<std::size_t>(front ? g_utf8_next_char(p) - p : t.data() + t.size() - p)
               : std::size_t{0};
  };
  for (std::size_t n; !text.empty() && (n = space(text, true)) > 0;) text.remove_prefix(n);
  for (std::size_t n; !text.empty() && (n = space(text, false)) > 0;) text.remove_suffix(n);
  return text;
}

// "localhost:8080/x" is a host and a port, not the scheme "localhost".
bool LooksLikeHostAndPort(std::string_view text, std::size_t colon) {
  std::size_t end = colon + 1;
  while (end < text.size() && g_ascii_isdigit(text[end])) ++end;
  return end > colon + 1 &&
         (end == text.size() || text[end] == '/' || text[end] == '?' || text[end] == '#');
}

// No host may hold these; an IPv6 literal is the one host with colons.
bool HostIsValid(std::string_view host) {
  if (g_hostname_is_ip_address(std::string(host).c_str())) return true;
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7F ||
        std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  // A name the resolver would refuse is refused here, before any lookup.
  for (std::size_t start = 0, dot; start <= host.size(); start = dot + 1) {
    dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    if (dot - start > 63) return false;
  }
  return host.size() <= 253;
}

Address Invalid(std::string_view text, const char* why) {
  // TRANSLATORS: the first %s is the address as typed, the second what is
  // wrong with it: one of the phrases that follow, such as "names no host".
  gchar* reason = g_strdup_printf(_("The address \xE2\x80\x9C%s\xE2\x80\x9D %s"),
                                  std::string(text).c_str(), why);
  Address invalid{Address::Kind::Invalid, {}, reason};
  g_free(reason);
  return invalid;
}

}  // namespace

Address ReadAddress(std::string_view typed) {
  if (!g_utf8_validate(typed.data(), static_cast<gssize>(typed.size()), nullptr))
    return Invalid("", _("is not valid text"));
  const std::string_view text = TrimSpace(typed);
  if (text.empty()) return {};
  std::string url;
  if (text.front() == '/') {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(std::string(text).c_str(), nullptr, &error);
    if (!uri) {
      g_error_free(error);
      return Invalid(text, _("is not a valid file name"));
    }
    url = uri;
    g_free(uri);
  } else {
    // Not g_uri_peek_scheme: it interns every scheme it sees, for good.
    gchar* parsed = g_uri_parse_scheme(std::string(text).c_str());
    const bool scheme = parsed != nullptr;
    g_free(parsed);
    url = scheme && !LooksLikeHostAndPort(text, text.find(':')) ? std::string(text)
                                                                : "http://" + std::string(text);
  }
  GError* error = nullptr;
  GUri* uri = g_uri_parse(
      url.c_str(),
      GUriFlags(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_NON_DNS | G_URI_FLAGS_ENCODED_PATH |
                G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT),
      &error);
  if (!uri) {
    g_error_free(error);
    return Invalid(text, _("is not valid"));
  }
  const std::string scheme = g_uri_get_scheme(uri);
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const bool needs_host =
      scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" || scheme == "wss";
  const char* why = needs_host && host.empty() ? _("names no host")
                    : !HostIsValid(host)       ? _("has a host name that is not valid")
                                               : nullptr;
  g_uri_unref(uri);
  if (why) return Invalid(text, why);
  // As in other browsers, a script typed or pasted into the address box is not
  // run: pasted into a page, it could act with that page's rights.
  if (scheme == "javascript")
    return Invalid(text, _("is a script, and scripts are not run from the address box"));
  return {Address::Kind::Url, std::move(url), {}};
}

std::string ShownAddress(std::string_view uri) {
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return text;
  const char* host = g_uri_get_host(parsed);
  std::string shown = text;
  if (host && !g_str_is_ascii(host)) {
    if (gchar* ascii = g_hostname_to_ascii(host)) {
      GUri* rebuilt = g_uri_build_with_user(
          g_uri_get_flags(parsed), g_uri_get_scheme(parsed), g_uri_get_user(parsed),
          g_uri_get_password(parsed), g_uri_get_auth_params(parsed), ascii, g_uri_get_port(parsed),
          g_uri_get_path(parsed), g_uri_get_query(parsed), g_uri_get_fragment(parsed));
      gchar* joined = g_uri_to_string(rebuilt);
      shown = joined;
      g_free(joined);
      g_uri_unref(rebuilt);
      g_free(ascii);
    }
  }
  g_uri_unref(parsed);
  return shown;
}

}  // namespace browser
