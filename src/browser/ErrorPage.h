// The pane's own pages, where a load failed or the process that showed a
// page ended: which case it is, from the address and the error alone, and
// the page that says so. GLib alone, so that unit tables need no engine.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>

namespace browser {

// How a load failed, in no engine's terms.
struct LoadError {
  // What the engine refused by itself, without a system error.
  enum class Refusal { None, BlockedPort, UnknownScheme };
  std::string uri;
  GQuark domain = 0;  // the system's error (GIO, the resolver), if any
  int code = 0;
  std::string message;
  Refusal refusal = Refusal::None;
  unsigned redirects = 0;                 // how often the load was redirected first
  GTlsCertificateFlags certificate = {};  // set: the certificate did not verify
};

struct ErrorPage {
  enum class Kind {
    Refused,       // nothing listens
    TimedOut,      // the connection or the answer took too long
    NoAnswer,      // the request went, and nothing came back within a minute
    HostNotFound,  // no address for the name
    BlockedPort,   // a port that belongs to another service
    Redirects,     // round in circles
    FileNotFound,
    FileUnreadable,
    FileDenied,          // ... for want of permission
    UnknownScheme,       // no web page: mailto:, foo: ...
    Certificate,         // it did not verify
    ProcessEnded,        // the process that showed the page ended
    ProcessTooLarge,     // ... ended for using too much memory
    NoSecureConnection,  // https tried first could not connect or verify: http on offer
    NetworkStopped,      // the engine's network process had stopped: the site is not to blame
    Other,
  };
  Kind kind = Kind::Other;
  std::string subject;  // what the page names: the site, the address, the file or the scheme
  std::string detail;   // the system's words (unreadable file, other failure), or the port
  GTlsCertificateFlags certificate = {};
  std::string plain;  // NoSecureConnection: the same address over http
};

// The engine followed this many redirects before it gave up without a reason.
constexpr unsigned kRedirectsSeen = 20;

ErrorPage ClassifyLoadError(const LoadError& error);
// The https address tried first for a name typed without a scheme failed:
// where it could not connect or its certificate did not verify, the page
// offers `plain`, the same address over http; else as ClassifyLoadError.
ErrorPage HttpsFirstFailed(const LoadError& error, std::string_view plain);
// A request that went out and got nothing back within a minute.
ErrorPage NoAnswerPage(std::string_view uri);
// The engine showed an empty page in place of an address on a blocked port.
ErrorPage BlockedPortPage(std::string_view uri);
ErrorPage ProcessEndedPage(std::string_view uri, bool too_large);
// The request got nothing back because the engine's network process had
// stopped answering; it was ended, and the engine starts a new one.
ErrorPage NetworkStoppedPage(std::string_view uri);

// The page in words, filled into `page_template`, whose @TITLE@ and @BODY@
// it replaces; every text from outside is escaped.
std::string ErrorPageHtml(const ErrorPage& page, std::string_view page_template);

}  // namespace browser
