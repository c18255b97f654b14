#include "browser/Address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <glib.h>
#include <glib/gi18n.h>

#include "browser/OutsideText.h"
#include "framework/GLibMemory.h"

using framework::GChars;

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

// A refusal in words: `format` names the address first, then the details.
// The address is the person's text, and may be anything.
template <class... Details>
std::string Refusal(const char* format, std::string_view text, const Details&... details) {
  return framework::Printf(format, Isolated(text), std::string(details)...);
}

// Why no host may be this; empty when it may. An IPv6 literal is the one
// host with colons.
std::string HostProblem(std::string_view text, std::string_view host) {
  if (g_hostname_is_ip_address(std::string(host).c_str())) return {};
  for (unsigned char c : host) {
    if (c <= ' ' || c == 0x7F)
      return Refusal(_("The address “%s” has a space or control character in its host name"), text);
    if (std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
      return Refusal(_("The address “%s” has “%s” in its host name, which no host "
                       "name may hold"),
                     text, Isolated(std::string(1, static_cast<char>(c))));
  }
  // A name the resolver would refuse is refused here, before any lookup.
  for (std::size_t start = 0, dot; start <= host.size(); start = dot + 1) {
    dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    if (dot - start > 63)
      return Refusal(_("The address “%s” has a part of its host name longer than 63 characters"),
                     text);
  }
  if (host.size() > 253)
    return Refusal(_("The address “%s” has a host name longer than 253 characters"), text);
  return {};
}

// The authority of a URL with one ("//" after the scheme): host and port,
// without the login.
std::string_view AuthorityOf(std::string_view url) {
  const std::size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return {};
  std::string_view authority = url.substr(slashes + 2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  return authority;
}

// GLib says that the text is no URL; say why in the person's words.
std::string ParseProblem(std::string_view text, std::string_view url, const GError* error) {
  const std::string_view authority = AuthorityOf(url);
  const std::size_t host_end =
      !authority.empty() && authority.front() == '[' ? authority.find(']') : authority.find(':');
  switch (error->code) {
    case G_URI_ERROR_BAD_PORT: {
      const std::size_t colon =
          authority.find(':', host_end == std::string_view::npos ? 0 : host_end);
      const std::string port(colon == std::string_view::npos ? "" : authority.substr(colon + 1));
      bool digits = !port.empty();
      for (char c : port) digits = digits && g_ascii_isdigit(c);
      return digits ? Refusal(_("The address “%s” has the port %s, but ports go from 1 to "
                                "65535"),
                              text, port)
                    : Refusal(_("The address “%s” has a port that is not a number: "
                                "“%s”"),
                              text, Isolated(port));
    }
    case G_URI_ERROR_BAD_HOST:
      if (!authority.empty() && authority.front() == '[')
        return Refusal(
            _("The address “%s” has an IPv6 address that is not valid: "
              "“%s”"),
            text,
            Isolated(authority.substr(
                0, host_end == std::string_view::npos ? authority.size() : host_end + 1)));
      return Refusal(_("The address “%s” has a host name that is not valid"), text);
    case G_URI_ERROR_BAD_USER:
    case G_URI_ERROR_BAD_PASSWORD:
    case G_URI_ERROR_BAD_AUTH_PARAMS:
      return Refusal(_("The address “%s” has a user name or password that cannot be read"), text);
    default:
      return Refusal(_("The address “%s” cannot be read: %s"), text, error->message);
  }
}

// Characters that draw nothing, or turn the text around them: in a host they
// make one name look like another ("\u202Etset.elpmaxe" reads "example.test").
bool Invisible(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      break;
  }
  // The rest of what Unicode calls default ignorable: fillers, variation
  // selectors, the grapheme joiner.
  return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
         (c >= 0x180B && c <= 0x180F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Why a host could pass for another; empty when it cannot. A host is shown
// in its ASCII form only, so one that has none names no site a person can check.
std::string DisguiseProblem(std::string_view text, const std::string& host) {
  if (g_str_is_ascii(host.c_str())) return {};
  for (const char* p = host.c_str(); *p; p = g_utf8_next_char(p))
    if (const gunichar c = g_utf8_get_char(p); Invisible(c))
      return Refusal(_("The address “%s” has an invisible or direction-changing character (%s) "
                       "in its host name, which could make it look like another"),
                     text, CodePoint(c));
  gchar* ascii = g_hostname_to_ascii(host.c_str());
  const bool written = ascii != nullptr;
  g_free(ascii);
  if (!written)
    return Refusal(_("The address “%s” has a host name that cannot be written in ASCII, so "
                     "the site it names cannot be shown"),
                   text);
  return {};
}

Address Invalid(std::string reason) {
  Address refused;
  refused.kind = Address::Kind::Invalid;
  refused.reason = std::move(reason);
  return refused;
}

// The URL that the typed text stands for, as an address bar reads it: a
// path is a file, a host without a scheme is on http. Empty for a path that
// is no file name.
std::string UrlOf(std::string_view text) {
  if (text.front() == '/') {
    GChars uri(g_filename_to_uri(std::string(text).c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
  }
  // Not g_uri_peek_scheme: it interns every scheme it sees, for good.
  const bool scheme = GChars(g_uri_parse_scheme(std::string(text).c_str())) != nullptr;
  return scheme && !LooksLikeHostAndPort(text, text.find(':')) ? std::string(text)
                                                               : "http://" + std::string(text);
}

// The host a login goes to, as the question names it.
std::string HostForLogin(const std::string& host) {
  const GChars ascii(g_hostname_to_ascii(host.c_str()));
  std::string shown = ascii ? ascii.get() : "";
  if (shown.find(':') != std::string::npos) shown = "[" + shown + "]";
  return shown;
}

}  // namespace

Address ReadAddress(std::string_view typed) {
  if (!g_utf8_validate(typed.data(), static_cast<gssize>(typed.size()), nullptr))
    return Invalid(_("The address is not valid text"));
  const std::string_view text = TrimSpace(typed);
  if (text.empty()) return {};
  std::string url = UrlOf(text);
  if (url.empty()) return Invalid(Refusal(_("The address “%s” is not a valid file name"), text));
  GError* error = nullptr;
  GUri* uri = g_uri_parse(url.c_str(),
                          GUriFlags(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_NON_DNS |
                                    G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH |
                                    G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT),
                          &error);
  if (!uri) {
    Address refused = Invalid(ParseProblem(text, url, error));
    g_error_free(error);
    return refused;
  }
  const std::string scheme = g_uri_get_scheme(uri);
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const std::string user = g_uri_get_user(uri) ? g_uri_get_user(uri) : "";
  const bool password = g_uri_get_password(uri) && *g_uri_get_password(uri);
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  const bool needs_host =
      scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" || scheme == "wss";
  if (needs_host && host.empty())
    return Invalid(Refusal(_("The address “%s” names no host"), text));
  if (std::string why = HostProblem(text, host); !why.empty()) return Invalid(std::move(why));
  if (std::string why = DisguiseProblem(text, host); !why.empty()) return Invalid(std::move(why));
  // GLib reads port 0, which no server listens on.
  if (port == 0)
    return Invalid(Refusal(_("The address “%s” has the port %s, but ports go from 1 to 65535"),
                           text, std::string("0")));
  // As in other browsers, a script typed or pasted into the address box is not
  // run: pasted into a page, it could act with that page's rights.
  if (scheme == "javascript")
    return Invalid(Refusal(
        _("The address “%s” is a script, and scripts are not run from the address box"), text));
  Address read;
  read.kind = Address::Kind::Url;
  read.url = std::move(url);
  // The host's ASCII form: refused above where it has none.
  if (!user.empty() || password) read.login = Address::Login{user, HostForLogin(host)};
  return read;
}

std::string ShownAddress(std::string_view uri) {
  const std::string text(uri);
  // Nothing to show differently, even where the host is escaped.
  if (g_str_is_ascii(text.c_str())) return text;
  // Read so, GLib writes the host in ASCII; a host with no ASCII form stays
  // escaped, never drawn as it would read.
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed)
    parsed =
        g_uri_parse(text.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (!parsed) return text;
  gchar* joined = g_uri_to_string(parsed);
  std::string shown = joined;
  g_free(joined);
  g_uri_unref(parsed);
  return shown;
}

std::string HostOf(std::string_view uri) {
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return text;
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  if (g_uri_get_port(parsed) > 0) host += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  return host.empty() ? text : host;
}

int PortOf(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return -1;
  const int port = g_uri_get_port(parsed);
  g_uri_unref(parsed);
  return port;
}

bool IsWeb(std::string_view uri) {
  return uri.starts_with("http:") || uri.starts_with("https:");
}

namespace {

// This machine, by name or number, or a name of one label (an intranet's):
// no certificate could be made for them, so they go as typed.
bool GoesAsTyped(std::string host) {
  if (!host.empty() && host.back() == '.') host.pop_back();
  gchar* lower = g_ascii_strdown(host.c_str(), -1);
  host = lower;
  g_free(lower);
  if (host == "localhost" || g_str_has_suffix(host.c_str(), ".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  return host.find('.') == std::string::npos;
}

}  // namespace

std::string HttpsFirst(std::string_view typed, const Address& read) {
  const std::string_view text = TrimSpace(typed);
  // Only where the reading put "http://" before the text.
  if (read.kind != Address::Kind::Url || read.url != "http://" + std::string(text)) return {};
  GUri* uri = g_uri_parse(read.url.c_str(),
                          GUriFlags(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_NON_DNS |
                                    G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH |
                                    G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT),
                          nullptr);
  if (!uri) return {};
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  if (host.empty() || GoesAsTyped(host)) return {};
  return "https://" + std::string(text);
}

}  // namespace browser
