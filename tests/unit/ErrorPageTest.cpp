// Which of the pane's own pages a failed load gets, and what that page says;
// what a typed address comes to before any engine sees it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "browser/ErrorPage.h"
#include "browser/Navigation.h"

using browser::ErrorPage;
using browser::LoadError;
using Kind = ErrorPage::Kind;

namespace {

LoadError Failed(std::string uri, GQuark domain, int code, std::string message = {}) {
  LoadError error;
  error.uri = std::move(uri);
  error.domain = domain;
  error.code = code;
  error.message = std::move(message);
  return error;
}

TEST(ErrorPages, EachFailureGetsItsOwnPageNamingWhatFailed) {
  LoadError redirected = Failed("http://loop.test/a", 0, 0, "Too many redirects");
  redirected.redirects = browser::kRedirectsSeen;
  LoadError port = Failed("http://127.0.0.1:25/", 0, 0);
  port.refusal = LoadError::Refusal::BlockedPort;
  LoadError scheme = Failed("foo:bar", 0, 0, "Unknown protocol");
  scheme.refusal = LoadError::Refusal::UnknownScheme;
  LoadError certificate = Failed("https://[::1]:8443/x", 0, 0);
  certificate.certificate = G_TLS_CERTIFICATE_EXPIRED;
  // A refusal outranks the redirects that led to it.
  LoadError refused_late = Failed("http://h.test:81/", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED);
  refused_late.redirects = 30;
  const struct {
    LoadError error;
    Kind kind;
    std::string subject, detail;
  } table[] = {
      {Failed("http://127.0.0.1:9/x", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED), Kind::Refused,
       "127.0.0.1:9", ""},
      {refused_late, Kind::Refused, "h.test:81", ""},
      {Failed("https://slow.test/", G_IO_ERROR, G_IO_ERROR_TIMED_OUT), Kind::TimedOut, "slow.test",
       ""},
      {Failed("http://nowhere.test/", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND),
       Kind::HostNotFound, "nowhere.test", ""},
      {Failed("http://offline.test/", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE),
       Kind::HostNotFound, "offline.test", ""},
      {port, Kind::BlockedPort, "http://127.0.0.1:25/", ""},
      {redirected, Kind::Redirects, "loop.test", ""},
      {Failed("file:///tmp/gone%20away.html", G_IO_ERROR, G_IO_ERROR_NOT_FOUND), Kind::FileNotFound,
       "/tmp/gone away.html", ""},
      {Failed("file:///root/x", G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "Permission denied"),
       Kind::FileDenied, "/root/x", "Permission denied"},
      {Failed("file:///tmp/d", G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY, "Is a directory"),
       Kind::FileUnreadable, "/tmp/d", "Is a directory"},
      {scheme, Kind::UnknownScheme, "foo", ""},
      {certificate, Kind::Certificate, "[::1]:8443", ""},
      // A file: address that failed for another reason is no file fault.
      {Failed("file:///tmp/x", 0, 0, "odd"), Kind::Other, "file:///tmp/x", "odd"},
      {Failed("http://a.test/", G_IO_ERROR, G_IO_ERROR_FAILED, "Broken pipe"), Kind::Other,
       "http://a.test/", "Broken pipe"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.error.uri);
    const ErrorPage page = browser::ClassifyLoadError(row.error);
    EXPECT_EQ(page.kind, row.kind);
    EXPECT_EQ(page.subject, row.subject);
    EXPECT_EQ(page.detail, row.detail);
  }
}

TEST(ErrorPages, PagesOfTheirOwnCases) {
  EXPECT_EQ(browser::NoAnswerPage("http://[::1]:8080/a").subject, "[::1]:8080");
  const ErrorPage blocked = browser::BlockedPortPage("http://127.0.0.1:6000/");
  EXPECT_EQ(blocked.kind, Kind::BlockedPort);
  EXPECT_EQ(blocked.detail, "6000");
  EXPECT_EQ(browser::BlockedPortPage("http://x.test/").detail, "?");
  EXPECT_EQ(browser::ProcessEndedPage("http://a/", true).kind, Kind::ProcessTooLarge);
  EXPECT_EQ(browser::ProcessEndedPage("http://a/", false).kind, Kind::ProcessEnded);
}

TEST(ErrorPages, ThePageFillsTheTemplateAndEscapesWhatCameFromOutside) {
  const std::string uri = "http://x.test/<script>@TITLE@&";
  LoadError error = Failed(uri, G_IO_ERROR, G_IO_ERROR_FAILED, "<b>bad</b>");
  const std::string html = browser::ErrorPageHtml(browser::ClassifyLoadError(error),
                                                  "<title>@TITLE@</title><h2>@TITLE@</h2>@BODY@");
  EXPECT_EQ(html,
            "<title>The page could not be loaded</title><h2>The page could not be loaded</h2>"
            "<p><b>http://x.test/&lt;script&gt;@TITLE@&amp;</b> could not be loaded.</p>"
            "<p>&lt;b&gt;bad&lt;/b&gt;</p>"
            "<p>Check the address, then press Frissítés to try again.</p>");
  const std::string ended =
      browser::ErrorPageHtml(browser::ProcessEndedPage("http://a/&", true), "@BODY@");
  EXPECT_EQ(ended,
            "<p>The process that showed <b>http://a/&amp;</b> used too much memory and was "
            "ended.</p><p>Press Frissítés to load it again.</p>");
}

// The https address tried first for a typed name: where it cannot connect or
// verify, the page offers the same address over http, and says why; a name
// that does not exist, or any load without an http address on offer, gets its
// usual page.
TEST(ErrorPages, HttpsTriedFirstOffersHttpWhereItCouldNotConnect) {
  LoadError certificate = Failed("https://plain.test/a", 0, 0);
  certificate.certificate = G_TLS_CERTIFICATE_BAD_IDENTITY;
  const struct {
    LoadError error;
    const char* plain;
    Kind kind;
    const char* detail;
  } table[] = {
      {Failed("https://plain.test/a", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED,
              "Connection refused"),
       "http://plain.test/a", Kind::NoSecureConnection, "Connection refused"},
      {Failed("https://plain.test/", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, "Not TLS"),
       "http://plain.test/", Kind::NoSecureConnection, "Not TLS"},
      {Failed("https://plain.test/", G_IO_ERROR, G_IO_ERROR_TIMED_OUT), "http://plain.test/",
       Kind::NoSecureConnection, "it could not connect"},
      {Failed("https://plain.test/", G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled"),
       "http://plain.test/", Kind::NoSecureConnection, "it could not connect"},
      {certificate, "http://plain.test/a", Kind::NoSecureConnection,
       "its certificate could not be verified: it was made for another host"},
      {Failed("https://gone.test/", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND),
       "http://gone.test/", Kind::HostNotFound, ""},
      {Failed("https://plain.test/", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED), "", Kind::Refused,
       ""},
      {certificate, "", Kind::Certificate, ""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.error.uri + " " + row.plain);
    const ErrorPage page = browser::HttpsFirstFailed(row.error, row.plain);
    EXPECT_EQ(page.kind, row.kind);
    if (row.kind != Kind::NoSecureConnection) continue;
    EXPECT_EQ(page.subject, "plain.test");
    EXPECT_EQ(page.detail, row.detail);
    EXPECT_EQ(page.plain, row.plain);
    // One button, to the same address over http, its address escaped.
    const std::string html = browser::ErrorPageHtml(page, "@BODY@");
    EXPECT_NE(html.find("href='" + std::string(row.plain) + "'"), std::string::npos) << html;
    EXPECT_NE(html.find("Load over http (not secure)"), std::string::npos);
  }
  ErrorPage tricky;
  tricky.kind = Kind::NoSecureConnection;
  tricky.plain = "http://a.test/'><script>";
  EXPECT_EQ(browser::ErrorPageHtml(tricky, "@BODY@").find("<script>"), std::string::npos);
}

TEST(ErrorPages, EveryKindHasATitleAndWords) {
  for (int kind = 0; kind <= static_cast<int>(Kind::Other); ++kind) {
    SCOPED_TRACE(kind);
    ErrorPage page;
    page.kind = static_cast<Kind>(kind);
    page.subject = "S";
    const std::string html = browser::ErrorPageHtml(page, "@TITLE@|@BODY@");
    EXPECT_GT(html.find('|'), 0u);
    EXPECT_NE(html.find("<b>S"), std::string::npos);
  }
}

TEST(Navigation, TheBrowsersRulesComeBeforeAnyEngine) {
  const struct {
    std::u16string typed;
    bool agree;
    bool failed;
    std::vector<std::string> loaded;
    bool asked;
  } table[] = {
      {u"", true, false, {}, false},
      {u"  127.0.0.1:8080/x ", true, false, {"http://127.0.0.1:8080/x", ""}, false},
      // A name typed without a scheme: https first, the same over http on offer.
      {u"example.org/a", true, false, {"https://example.org/a", "http://example.org/a"}, false},
      {u"http://example.org/a", true, false, {"http://example.org/a", ""}, false},
      {u"javascript:alert(1)", true, true, {}, false},
      {u"http://", true, true, {}, false},
      {u"http://me:pw@127.0.0.1/", true, false, {"http://me:pw@127.0.0.1/", ""}, true},
      {u"http://me@127.0.0.1/", false, false, {}, true},
      {std::u16string(1, char16_t(0xD800)), true, true, {}, false},
  };
  for (const auto& row : table) {
    std::vector<std::string> loaded;
    bool asked = false;
    const browser::Status status = browser::Admit(
        row.typed,
        [&](const browser::Address::Login& login) {
          asked = true;
          EXPECT_EQ(login.host, "127.0.0.1");
          return row.agree;
        },
        [&](const std::string& url, const std::string& plain) {
          loaded.push_back(url);
          loaded.push_back(plain);
        });
    EXPECT_EQ(status.Failed(), row.failed);
    EXPECT_EQ(!status.description.empty(), row.failed);
    EXPECT_EQ(loaded, row.loaded);
    EXPECT_EQ(asked, row.asked);
  }
}

}  // namespace

TEST(Navigation, VisszaGoesPastWhatAPageMadeOfHistoryByItself) {
  // From the current entry back; true: the page made it with no click or key.
  const struct {
    std::vector<bool> page_made;
    std::optional<std::size_t> steps;
  } table[] = {
      {{}, std::nullopt},
      {{false}, std::nullopt},
      {{false, false}, 1},
      // The person's own jumps within a page are gone back to like any other.
      {{false, false, false}, 1},
      // A page that moved itself once on arrival: back to the page before it.
      {{true, false, false}, 2},
      // A storm of moves: past all of them and the page they were made on.
      {{true, true, true, true, false, false}, 5},
      // The person came back into the storm's page, then moved on.
      {{false, true, true, false, false}, 4},
      // Nothing of the person's left in history.
      {{true, true, false}, std::nullopt},
      {{true, true, true}, std::nullopt},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::PrintToString(row.page_made));
    EXPECT_EQ(browser::StepsBack(row.page_made), row.steps);
  }
}
