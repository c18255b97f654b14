/*
 * Turns a failed load or an ended process into a page in two steps. First a classifier or one of
 * the small makers picks an ErrorPage: a kind, the subject it names and any detail. Then
 * ErrorPageHtml has Worded choose title and body for that kind, and fills them into the template.
 * The first step keeps raw text and the second escapes it as it builds the markup, so a subject
 * must not be escaped beforehand. Nothing is kept between calls.
 */
#include "browser/ErrorPage.h"

#include <glib/gi18n.h>

#include <initializer_list>

#include "browser/Address.h"
#include "framework/GLibMemory.h"

namespace browser {

namespace {

using framework::GChars;
using Kind = ErrorPage::Kind;

// For the kinds that need neither certificate flags nor an http address; those two fields stay
// empty.
ErrorPage Page(Kind kind, std::string subject, std::string detail = {}) {
  return {kind, std::move(subject), std::move(detail), {}, {}};
}

// A file that cannot be shown: named as the file system's names are shown.
ErrorPage FilePage(const LoadError& error) {
  // Null where the address is no local file URI; the address itself is then shown. The display
  // name is valid UTF-8 even if the name on disk is not.
  GChars path(g_filename_from_uri(error.uri.c_str(), nullptr, nullptr));
  GChars shown(g_filename_display_name(path ? path.get() : error.uri.c_str()));
  // Compares the code alone: the caller has already checked that the domain is G_IO_ERROR.
  if (error.code == G_IO_ERROR_NOT_FOUND) return Page(Kind::FileNotFound, shown.get());
  return Page(error.code == G_IO_ERROR_PERMISSION_DENIED ? Kind::FileDenied : Kind::FileUnreadable,
              shown.get(), error.message);
}

// Takes the length along, since a view need not end in a null byte. Both kinds of quotes are
// escaped too, so the result also fits inside a quoted attribute.
std::string Escaped(std::string_view text) {
  return GChars(g_markup_escape_text(text.data(), static_cast<gssize>(text.size()))).get();
}

// A translated sentence as markup: its text escaped, each %s replaced in turn
// by an argument, escaped and in bold.
std::string Sentence(const char* format, std::initializer_list<std::string> args) {
  // Only the format is searched for %s, so an argument that contains "%s" itself is shown as it
  // is. With "%s uses port %s, which" and two arguments, the loop adds the first in bold, then "
  // uses port ", the second in bold, and the rest. A %s without an argument left vanishes, and
  // surplus arguments are ignored. Arguments are taken strictly in order, so a translation has to
  // keep that order and use plain %s.
  std::string out;
  auto arg = args.begin();
  for (const char* p = format; *p;) {
    const char* mark = g_strstr_len(p, -1, "%s");
    out += Escaped(mark ? std::string_view(p, mark - p) : std::string_view(p));
    if (!mark) break;
    if (arg != args.end()) out += "<b>" + Escaped(*arg++) + "</b>";
    p = mark + 2;
  }
  return "<p>" + out + "</p>";
}

// For text without arguments: a %s in it is not replaced, which lets it carry the system's own
// messages.
std::string Plain(std::string_view text) {
  return "<p>" + Escaped(text) + "</p>";
}

// Why a certificate failed, in words; the first reason that applies.
const char* CertificateReason(GTlsCertificateFlags errors) {
  // The flags can be combined, so the order here decides: a certificate that has expired and has
  // an unknown issuer is reported as expired.
  if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) return _("it was made for another host");
  if (errors & G_TLS_CERTIFICATE_EXPIRED) return _("it has expired");
  if (errors & G_TLS_CERTIFICATE_NOT_ACTIVATED) return _("it is not valid yet");
  if (errors & G_TLS_CERTIFICATE_REVOKED) return _("it has been revoked by its issuer");
  if (errors & G_TLS_CERTIFICATE_INSECURE) return _("it is signed with an insecure algorithm");
  if (errors & G_TLS_CERTIFICATE_UNKNOWN_CA)
    return _("its issuer is not trusted (it may have signed itself)");
  return _("it could not be checked");
}

// The title is plain text, escaped only when it is filled in; the body is finished markup and must
// not be escaped again.
struct Words {
  std::string title;
  std::string body;  // markup
};

const char* TryAgain() {
  return _("The site may be busy or down. Press Frissítés to try again, or try again later.");
}

// Words for failures on the way to a site. A kind that is not handled here gives an empty title,
// which Worded takes as the sign to ask Local instead.
Words Network(const ErrorPage& page) {
  const std::string& who = page.subject;
  switch (page.kind) {
    case Kind::Refused:
      return {_("The site refused the connection"),
              Sentence(_("Nothing at %s accepted the connection: no site listens there, or "
                         "it is not running now."),
                       {who}) +
                  Plain(_("Check the address and its port, then press Frissítés to try again."))};
    case Kind::TimedOut:
      return {_("The site did not answer"),
              Sentence(_("%s did not answer in time."), {who}) + Plain(TryAgain())};
    case Kind::NoAnswer:
      return {_("The site did not answer"),
              Sentence(_("%s took the request and sent nothing back within a minute."), {who}) +
                  Plain(TryAgain())};
    case Kind::NetworkStopped:
      return {_("The browser's network process stopped"),
              Sentence(_("The request for %s never left this computer: the process that the "
                         "browser's engine sends requests through had stopped answering, so "
                         "the site is not to blame."),
                       {who}) +
                  Plain(_("That process was ended, and a new one starts with the next request. "
                          "Press Frissítés to try again."))};
    case Kind::HostNotFound:
      return {_("The site was not found"),
              Sentence(_("No address could be found for %s."), {who}) +
                  Plain(_("Check the name for typing errors and that this computer is online."))};
    case Kind::BlockedPort:
      return {_("This address is blocked"),
              (page.detail.empty()
                   ? Sentence(_("%s uses a port that browsers keep closed: another kind of "
                                "service listens there, and a page could misuse it."),
                              {who})
                   : Sentence(_("%s uses port %s, which browsers keep closed: another kind of "
                                "service listens there, and a page could misuse it."),
                              {who, page.detail})) +
                  Plain(_("If you expected a web page there, ask its owner for its usual "
                          "address."))};
    case Kind::Redirects:
      return {_("The site sends you round in circles"),
              Sentence(_("%s redirected the request again and again, without ever reaching "
                         "a page."),
                       {who}) +
                  Plain(_("This is a fault of the site: try again later, or tell its owner."))};
    default:
      return {};
  }
}

// Words for what fails on this computer: files, schemes and page processes. Worded asks here last,
// so a kind missing here as well gives a page with empty title and body.
Words Local(const ErrorPage& page) {
  const std::string& who = page.subject;
  switch (page.kind) {
    case Kind::FileNotFound:
      return {_("The file was not found"),
              Sentence(_("There is no file %s."), {who}) +
                  Plain(_("Check the path, then press Frissítés to try again."))};
    case Kind::FileUnreadable:
    case Kind::FileDenied:
      return {_("The file cannot be read"),
              Sentence(page.kind == Kind::FileDenied
                           ? _("%s cannot be read: you have no permission to read it.")
                           : _("%s cannot be read."),
                       {who}) +
                  Plain(page.detail) +
                  Plain(_("Check the file and its permissions, then press Frissítés to try "
                          "again."))};
    // The subject is the bare scheme, so the colon is added here: "mailto" is shown as "mailto:".
    case Kind::UnknownScheme:
      return {_("This kind of address cannot be opened"),
              Sentence(_("Addresses that begin with %s are not web pages this browser can "
                         "show."),
                       {who + ":"}) +
                  Plain(_("Check the address; web addresses begin with http:// or https://."))};
    case Kind::ProcessEnded:
    case Kind::ProcessTooLarge:
      // Sentence would put both arguments in bold, but the second is a phrase of the sentence
      // itself. Printf is used instead, so the address has to be escaped and set in bold by hand.
      return {_("The page stopped"),
              "<p>" +
                  framework::Printf(
                      _("The process that showed %s %s."), "<b>" + Escaped(who) + "</b>",
                      page.kind == Kind::ProcessTooLarge ? _("used too much memory and was ended")
                                                         : _("ended unexpectedly")) +
                  "</p>" + Plain(_("Press Frissítés to load it again."))};
    default:
      return {};
  }
}

// Words the kinds that need more than subject and detail, and Other, then tries Network and Local.
// A new Kind needs a case in one of the three; because of the default branches, the compiler will
// not point out that it is missing.
Words Worded(const ErrorPage& page) {
  switch (page.kind) {
    case Kind::Certificate:
      return {_("The connection is not secure"),
              Sentence(_("The certificate of %s could not be verified: %s."),
                       {page.subject, CertificateReason(page.certificate)}) +
                  Plain(_("The page was not loaded, so that nothing you see or send there can be "
                          "read or changed on the way. There is no way to go on to it here.")) +
                  Plain(_("If the site should work, try again later or tell its owner."))};
    case Kind::NoSecureConnection:
      // The detail is the reason that HttpsFirstFailed put together. The link's address stands in
      // single quotes, which Escaped covers, so a quote in the address cannot end the attribute
      // early.
      return {_("This site offers no secure connection"),
              Sentence(_("%s could not be reached over a secure connection (https): %s."),
                       {page.subject, page.detail}) +
                  Plain(_("The address was typed without http:// or https://, so the secure "
                          "connection was tried first. Over http, what you see and send there "
                          "can be read and changed on the way.")) +
                  "<p><a id='plain-http' href='" + Escaped(page.plain) +
                  "' style='display:inline-block;padding:.5em 1em;border:1px solid #888;"
                  "border-radius:4px;text-decoration:none;color:inherit;"
                  "background:rgba(128,128,128,.15)'>" +
                  Escaped(_("Load over http (not secure)")) + "</a></p>"};
    case Kind::Other:
      return {_("The page could not be loaded"),
              Sentence(_("%s could not be loaded."), {page.subject}) + Plain(page.detail) +
                  Plain(_("Check the address, then press Frissítés to try again."))};
    default:
      if (Words words = Network(page); !words.title.empty()) return words;
      return Local(page);
  }
}

// The search goes on behind the inserted text, so a mark inside `by` is neither replaced nor able
// to make the loop endless. `mark` must not be empty, since an empty one is found everywhere.
void ReplaceAll(std::string& text, std::string_view mark, const std::string& by) {
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}

}  // namespace

// The first match wins, from the most specific cause to the least. A load that was redirected 20
// times and then refused is shown as refused, since the system's error says more than the count.
ErrorPage ClassifyLoadError(const LoadError& error) {
  const std::string host = HostOf(error.uri);
  // Error codes are only unique within their domain, so the two are compared together.
  const auto is = [&](GQuark domain, int code) {
    return error.domain == domain && error.code == code;
  };
  // Built without Page, because the flags must go along for CertificateReason to word them later.
  if (error.certificate) return {Kind::Certificate, host, {}, error.certificate, {}};
  if (is(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) return Page(Kind::Refused, host);
  if (is(G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return Page(Kind::TimedOut, host);
  // A temporary failure of the resolver often means that there is no network, and the page for
  // this kind also advises checking that the computer is online.
  if (is(G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND) ||
      is(G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE))
    return Page(Kind::HostNotFound, host);
  if (error.refusal == LoadError::Refusal::BlockedPort) return Page(Kind::BlockedPort, error.uri);
  if (error.redirects >= kRedirectsSeen) return Page(Kind::Redirects, host);
  // Comes after the checks for refusal and time-out, which share this domain, and passes on only
  // errors whose code FilePage can compare.
  if (error.uri.starts_with("file:") && error.domain == G_IO_ERROR) return FilePage(error);
  if (error.refusal == LoadError::Refusal::UnknownScheme) {
    // Null where the address has no valid scheme; the subject is then empty.
    GChars scheme(g_uri_parse_scheme(error.uri.c_str()));
    return Page(Kind::UnknownScheme, scheme ? scheme.get() : "");
  }
  return Page(Kind::Other, error.uri, error.message);
}

// `why` doubles as the decision: it is filled only for failures that plain http might get round. A
// host that was not found leaves it empty, as the same name would fail over http too, and the
// error is classified as usual.
ErrorPage HttpsFirstFailed(const LoadError& error, std::string_view plain) {
  const auto is = [&](GQuark domain, int code) {
    return error.domain == domain && error.code == code;
  };
  std::string why;
  // Tested first, so that a certificate's fault is given in our own words and not in the system's
  // message.
  if (error.certificate)
    why = framework::Printf(_("its certificate could not be verified: %s"),
                            CertificateReason(error.certificate));
  // The engine, trying IPv6 and IPv4 at once, may end with a cancelled try.
  else if (is(G_IO_ERROR, G_IO_ERROR_CANCELLED))
    why = _("it could not connect");
  else if (error.domain == G_TLS_ERROR || is(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
           is(G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED) || is(G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           is(G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
           is(G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) || is(G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE))
    why = error.message.empty() ? _("it could not connect") : error.message;
  // Without an http address there is nothing to offer, so even a certificate error then gets its
  // ordinary page.
  if (why.empty() || plain.empty()) return ClassifyLoadError(error);
  ErrorPage page = Page(Kind::NoSecureConnection, HostOf(error.uri), why);
  page.plain = std::string(plain);
  return page;
}

// There is no LoadError to classify when nothing came back, so the caller has to choose between
// this page and NetworkStoppedPage, which differ in whether the site may be at fault.
ErrorPage NoAnswerPage(std::string_view uri) {
  return Page(Kind::NoAnswer, HostOf(uri));
}

ErrorPage NetworkStoppedPage(std::string_view uri) {
  return Page(Kind::NetworkStopped, HostOf(uri));
}

ErrorPage BlockedPortPage(std::string_view uri) {
  const int port = PortOf(uri);
  // The "?" keeps the detail from being empty, so the wording with a port is used even where the
  // address names none.
  return Page(Kind::BlockedPort, std::string(uri), port > 0 ? std::to_string(port) : "?");
}

// The subject is the whole address, not just the host, as pages of one site can run in different
// processes.
ErrorPage ProcessEndedPage(std::string_view uri, bool too_large) {
  return Page(too_large ? Kind::ProcessTooLarge : Kind::ProcessEnded, std::string(uri));
}

std::string ErrorPageHtml(const ErrorPage& page, std::string_view page_template) {
  const Words words = Worded(page);
  std::string html(page_template);
  // The body last, since it holds text from outside.
  ReplaceAll(html, "@TITLE@", Escaped(words.title));
  // An address that contains "@TITLE@" stays as it is, because the title's pass is already over
  // when the body goes in.
  ReplaceAll(html, "@BODY@", words.body);
  return html;
}

}  // namespace browser
