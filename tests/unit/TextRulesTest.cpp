// The text rules of the error reports and of address reading.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "browser/Address.h"
#include "browser/OleErrors.h"
#include "browser/OutsideText.h"
#include "framework/Exceptions.h"
#include "framework/Title.h"

using framework::Exception;

namespace {

template <class E>
std::exception_ptr Raised(E error) {
  return std::make_exception_ptr(std::move(error));
}

TEST(TextRules, FullStopFollowsTheLastCharactersCode) {
  const std::pair<const char*, const char*> table[] = {
      {"Failed", "Failed."},      {"Code 42", "Code 42."},
      {"Really?", "Really?."},    {"Done.", "Done."},
      {"Oops!", "Oops!"},         {"Trailing ", "Trailing "},
      {"(see log)", "(see log)"}, {"", ""},
      {"Hiba: ő", "Hiba: ő."},    {"Comma,", "Comma,"},
      {"Slash/", "Slash/."},      {"Dash-", "Dash-"},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(framework::WithFullStop(in), out) << in;
}

// Raises messages[i] because of messages[i - 1], down to the innermost, front().
std::exception_ptr Chain(const std::vector<std::string>& messages, std::size_t i) {
  try {
    if (i == 0) throw Exception(messages.front());
    try {
      std::rethrow_exception(Chain(messages, i - 1));
    } catch (...) {
      std::throw_with_nested(Exception(messages[i]));
    }
  } catch (...) {
    return std::current_exception();
  }
}

std::exception_ptr Chain(const std::vector<std::string>& messages) {
  return Chain(messages, messages.size() - 1);
}

// An error of a library whose errors are no std::exception, with a reader.
struct Foreign {
  std::string text;
};
std::optional<std::string> ReadForeign(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Foreign& e) {
    return e.text;
  } catch (...) {
    return std::nullopt;
  }
}

TEST(TextRules, ReportShowsTheInnermostMessageOfAChain) {
  EXPECT_EQ(framework::ReportText(Chain({"Only"})), "Only.");
  EXPECT_EQ(framework::ReportText(Chain({"Root cause", "Outer"})), "Root cause.");
  EXPECT_EQ(framework::ReportText(Chain({"Root cause", "Middle", "Outer"})), "Root cause.");
  EXPECT_EQ(framework::ReportText(Chain({"", "Outer"})), "Outer.");
  EXPECT_EQ(framework::ReportText(Raised(std::runtime_error("std error"))), "std error.");
  EXPECT_TRUE(framework::IsSilent(Raised(framework::EAbort("x"))));
  EXPECT_FALSE(framework::IsSilent(Raised(Exception("x"))));
  EXPECT_FALSE(framework::IsSilent(Raised(42)));

  // Raised while another is handled, but not because of it: no chain.
  try {
    throw Exception("First");
  } catch (...) {
    EXPECT_EQ(framework::ReportText(Raised(Exception("Second"))), "Second.");
    try {
      throw std::runtime_error("Third");
    } catch (...) {
      EXPECT_EQ(framework::ReportText(std::current_exception()), "Third.");
    }
  }
  // A chain of any classes, the standard library's among them.
  std::exception_ptr mixed;
  try {
    try {
      throw std::runtime_error("Inner std error");
    } catch (...) {
      std::throw_with_nested(Exception("Outer"));
    }
  } catch (...) {
    mixed = std::current_exception();
  }
  EXPECT_EQ(framework::ReportText(mixed), "Inner std error.");

  EXPECT_EQ(framework::ReportText(Raised(Foreign{"Its own message"})), "");
  framework::SetMessageReader(&ReadForeign);
  EXPECT_EQ(framework::ReportText(Raised(Foreign{"Its own message"})), "Its own message.");
  EXPECT_EQ(framework::ReportText(Raised(42)), "");
  framework::SetMessageReader(nullptr);
}

TEST(TextRules, TitleIsTheExecutableNameWithTheRestInLowerCase) {
  const std::pair<const char*, const char*> table[] = {
      {"/usr/bin/bongeszo", "bongeszo"},
      {"/opt/BONGESZO.BIN", "Bongeszo"},
      {"Browser.exe", "Browser"},
      {"/x/ÁRVÍZ.app", "Árvíz"},
      {"/a.b/C.D.E", "C.d"},
      {"plain", "plain"},
      // Not valid UTF-8: shown as GLib shows such a file name, then the rule.
      {"/opt/BR\xD6WSER.bin", "Br\uFFFDwser"},
      {"/opt/\xC9L\xC9S", "\uFFFDl\uFFFDs"},
  };
  for (const auto& [path, title] : table) EXPECT_EQ(framework::ExeTitle(path), title) << path;
}

TEST(TextRules, ComponentFailureMessagePreference) {
  using browser::Status;
  const std::pair<Status, const char*> table[] = {
      {{0x80004005, "The page is gone."}, "The page is gone"},
      {{0x80004005, "Trailing junk. . \t\r\n"}, "Trailing junk"},
      {{0x80004005, "...\n"}, "Unspecified error"},
      {{0x80070057, ""}, "The parameter is incorrect"},
      {{0x800C0005, ""}, "OLE error 800C0005"},
      {{0x8000000A, " "}, "OLE error 8000000A"},
  };
  for (const auto& [status, message] : table) EXPECT_EQ(browser::ErrorMessage(status), message);

  EXPECT_NO_THROW(browser::OleCheck({0, "ignored"}));
  EXPECT_NO_THROW(browser::OleCheck({1, "S_FALSE is success"}));
  EXPECT_THROW(browser::OleCheck({browser::E_ABORT_SILENT, "x"}), framework::EAbort);
  try {
    browser::OleCheck({0x80004005, "Gone"});
    FAIL();
  } catch (const browser::EOleException& e) {
    EXPECT_EQ(e.Message(), "Gone");
    EXPECT_EQ(e.ErrorCode(), 0x80004005u);
  }
}

TEST(TextRules, FatalReportFormat) {
  EXPECT_EQ(framework::FormatFatal("EFoo", "bongeszo", 0x1A2B, "Broken"),
            "Exception EFoo in module bongeszo at 0000000000001A2B.\r\nBroken.\r\n");
  EXPECT_EQ(framework::FormatFatal("EFoo", "m", 0, "Ends."),
            "Exception EFoo in module m at 0000000000000000.\r\nEnds.\r\n");
  EXPECT_EQ(framework::FormatFatal("EFoo", "m", 0, ""),
            "Exception EFoo in module m at 0000000000000000.\r\n\r\n");
  // Raised in this program: its module is the executable it is told, the
  // class name demangled; an error that carries no place, offset 0.
  const std::string text =
      framework::FatalText(Raised(browser::EOleException("Nope!", 1)), "/opt/x/the-program");
  EXPECT_TRUE(
      std::regex_match(text, std::regex("Exception browser::EOleException in module the-program at "
                                        "[0-9A-F]{16}\\.\r\nNope!\\.\r\n")))
      << text;
  EXPECT_EQ(framework::FatalText(Raised(std::runtime_error("Broke")), "/usr/bin/BR\xD6WSER"),
            "Exception std::runtime_error in module BR\uFFFDWSER at 0000000000000000.\r\n"
            "Broke.\r\n");
  // An error raised because of another is named and told by its own class and message.
  std::exception_ptr chained;
  try {
    try {
      throw std::runtime_error("Inner");
    } catch (...) {
      std::throw_with_nested(browser::EOleException("Outer", 1));
    }
  } catch (...) {
    chained = std::current_exception();
  }
  EXPECT_TRUE(std::regex_match(framework::FatalText(chained, "/p/prog"),
                               std::regex("Exception browser::EOleException in module prog at "
                                          "[0-9A-F]{16}\\.\r\nOuter\\.\r\n")))
      << framework::FatalText(chained, "/p/prog");
  framework::SetMessageReader(&ReadForeign);
  EXPECT_EQ(framework::FatalText(Raised(Foreign{"Foreign."}), "/p/prog"),
            "Exception (anonymous namespace)::Foreign in module prog at 0000000000000000.\r\n"
            "Foreign.\r\n");
  framework::SetMessageReader(nullptr);
}

// A refusal as the table writes it, “quoted” parts marked as the person's
// text: isolated, so that it cannot turn the sentence around it.
std::string Marked(std::string reason) {
  for (std::size_t at = 0; (at = reason.find("\u201C", at)) != std::string::npos;)
    reason.insert(at += 3, "\u2068");
  for (std::size_t at = 0; (at = reason.find("\u201D", at)) != std::string::npos; at += 6)
    reason.insert(at, "\u2069");
  return reason;
}

TEST(AddressReading, TypedTextBecomesAnAddressAsInAnAddressBar) {
  using Kind = browser::Address::Kind;
  const struct {
    const char* typed;
    Kind kind;
    const char* url;
  } table[] = {
      {"", Kind::Empty, ""},
      {" \t ", Kind::Empty, ""},
      {"http://127.0.0.1:8080/a", Kind::Url, "http://127.0.0.1:8080/a"},
      {"  https://example.org/  ", Kind::Url, "https://example.org/"},
      {"example.org/path?q=1", Kind::Url, "http://example.org/path?q=1"},
      {"localhost:8080/x", Kind::Url, "http://localhost:8080/x"},
      {"127.0.0.1:8000", Kind::Url, "http://127.0.0.1:8000"},
      {"/tmp/a b.html", Kind::Url, "file:///tmp/a%20b.html"},
      {"file:///etc/hostname", Kind::Url, "file:///etc/hostname"},
      {"about:blank", Kind::Url, "about:blank"},
      {"data:text/html,hi", Kind::Url, "data:text/html,hi"},
      {"példa.hu/ő", Kind::Url, "http://példa.hu/ő"},
      {"http://[::1]:80/", Kind::Url, "http://[::1]:80/"},
      {"http://127.0.0.1/%00%zz%", Kind::Url, "http://127.0.0.1/%00%zz%"},
      {"JavaScript:alert(1)", Kind::Invalid, ""},
      {"http://", Kind::Invalid, ""},
      {"http:", Kind::Invalid, ""},
      {"http://[::1", Kind::Invalid, ""},
      {"http://a:99999", Kind::Invalid, ""},
      {"ex ample.com", Kind::Invalid, ""},
      {"http://%zz", Kind::Invalid, ""},
  };
  for (const auto& row : table) {
    const browser::Address read = browser::ReadAddress(row.typed);
    EXPECT_EQ(read.kind, row.kind) << row.typed;
    EXPECT_EQ(read.url, row.url) << row.typed;
    EXPECT_EQ(read.reason.empty(), row.kind != Kind::Invalid) << row.typed;
  }
  // Host names the resolver would refuse: a label over 63 characters, a name over 253.
  EXPECT_EQ(browser::ReadAddress("http://" + std::string(63, 'a') + ".test/").kind, Kind::Url);
  EXPECT_EQ(browser::ReadAddress("http://" + std::string(64, 'a') + ".test/").kind, Kind::Invalid);
  std::string long_name;
  for (int i = 0; i < 6; ++i) long_name += std::string(50, 'a') + ".";
  EXPECT_EQ(browser::ReadAddress(long_name + "test").kind, Kind::Invalid);
  EXPECT_EQ(browser::ReadAddress("http://").reason,
            "The address \u201C\u2068http://\u2069\u201D names no host");
  EXPECT_EQ(browser::ReadAddress(std::string_view("\xFF\xFE", 2)).kind, Kind::Invalid);
}

// Every refusal says why, in words; a login is reported with the real host.
TEST(AddressReading, EveryRefusalSaysWhy) {
  const std::pair<const char*, const char*> table[] = {
      {"http://127.0.0.1:99999/",
       "The address “http://127.0.0.1:99999/” has the port 99999, but ports go from 1 to 65535"},
      {"http://a:0/", "The address “http://a:0/” has the port 0, but ports go from 1 to 65535"},
      {"http://[::1]:70000/",
       "The address “http://[::1]:70000/” has the port 70000, but ports go from 1 to 65535"},
      {"http://u:p@a:8x/", "The address “http://u:p@a:8x/” has a port that is not a number: “8x”"},
      {"http://[::1", "The address “http://[::1” has an IPv6 address that is not valid: “[::1”"},
      {"http://[zz::1]/",
       "The address “http://[zz::1]/” has an IPv6 address that is not valid: “[zz::1]”"},
      {"ex ample.com",
       "The address “ex ample.com” has a space or control character in its host name"},
      {"http://%zz",
       "The address “http://%zz” has “%” in its host name, which no host name may hold"},
      {"http://a^b/",
       "The address “http://a^b/” has “^” in its host name, which no host name may hold"},
      {"http://", "The address “http://” names no host"},
      {"https:///x", "The address “https:///x” names no host"},
      {"javascript:alert(1)",
       "The address “javascript:alert(1)” is a script, and scripts are not run from the address "
       "box"},
  };
  for (const auto& [typed, reason] : table) {
    const browser::Address read = browser::ReadAddress(typed);
    EXPECT_EQ(read.kind, browser::Address::Kind::Invalid) << typed;
    EXPECT_EQ(read.reason, Marked(reason)) << typed;
  }
  const std::string label = "http://" + std::string(64, 'a') + ".test/";
  EXPECT_EQ(
      browser::ReadAddress(label).reason,
      Marked("The address “" + label + "” has a part of its host name longer than 63 characters"));
  // A name too long to read is named by its start and end.
  std::string name = "http://";
  for (int i = 0; i < 6; ++i) name += std::string(50, 'a') + ".";
  EXPECT_EQ(browser::ReadAddress(name).reason,
            Marked("The address “" + name.substr(0, 66) + "…" + name.substr(name.size() - 33) +
                   "” has a host name longer than 253 characters"));
  EXPECT_EQ(browser::ReadAddress(std::string_view("\xFF\xFE", 2)).reason,
            "The address is not valid text");

  const struct {
    const char* typed;
    bool login;
    const char* user;
    const char* host;
  } logins[] = {
      {"http://127.0.0.1/", false, "", ""},
      {"http://@127.0.0.1/", false, "", ""},
      {"http://me:secret@127.0.0.1:8080/a", true, "me", "127.0.0.1"},
      // The trick of a trusted name before the "@": the host is what follows it.
      {"trusted.example@other.test/", true, "trusted.example", "other.test"},
      {"https://:only-a-password@h.test/", true, "", "h.test"},
      {"http://who@példa.hu/", true, "who", "xn--plda-bpa.hu"},
      {"http://me@[::1]:80/", true, "me", "[::1]"},
  };
  for (const auto& row : logins) {
    const browser::Address read = browser::ReadAddress(row.typed);
    ASSERT_EQ(read.kind, browser::Address::Kind::Url) << row.typed;
    ASSERT_EQ(read.login.has_value(), row.login) << row.typed;
    if (!row.login) continue;
    EXPECT_EQ(read.login->user, row.user) << row.typed;
    EXPECT_EQ(read.login->host, row.host) << row.typed;
  }
}

// An address typed without a scheme is tried over https first, unless it is
// this machine's or a single-label name; a typed scheme always goes as typed.
TEST(AddressReading, HttpsFirstForNamesTypedWithoutAScheme) {
  const std::pair<const char*, const char*> table[] = {
      {"example.org", "https://example.org"},
      {"  example.org/path?q=1#f ", "https://example.org/path?q=1#f"},
      {"Example.ORG:8443/x", "https://Example.ORG:8443/x"},
      {"példa.hu/ő", "https://példa.hu/ő"},
      {"me@example.org/", "https://me@example.org/"},
      {"192.168.1.1/", "https://192.168.1.1/"},
      {"[2001:db8::1]/", "https://[2001:db8::1]/"},
      {"www.localhost.example/", "https://www.localhost.example/"},
      // Typed with a scheme: as typed.
      {"http://example.org/", ""},
      {"HTTP://example.org/", ""},
      {"https://example.org/", ""},
      {"ftp://example.org/", ""},
      // This machine.
      {"localhost", ""},
      {"localhost:8080/x", ""},
      {"LocalHost./", ""},
      {"app.localhost/", ""},
      {"127.0.0.1", ""},
      {"127.1.2.3:8000/", ""},
      {"[::1]:8080/", ""},
      {"[0:0:0:0:0:0:0:1]/", ""},
      {"[::ffff:127.0.0.1]/", ""},
      // Single-label names, as on an intranet.
      {"intranet", ""},
      {"intranet./x", ""},
      {"router:8080", ""},
      // No address at all.
      {"", ""},
      {"ex ample.com", ""},
      {"/tmp/page.html", ""},
      {"about:blank", ""},
  };
  for (const auto& [typed, upgraded] : table)
    EXPECT_EQ(browser::HttpsFirst(typed, browser::ReadAddress(typed)), upgraded) << typed;
}

// A host that could pass for another is refused, and says with what; hosts
// are shown in their ASCII form alone.
TEST(AddressReading, AHostThatCouldPassForAnotherIsRefused) {
  const struct {
    const char* typed;
    const char* character;  // what the refusal names; nullptr: the host has no ASCII form
  } table[] = {
      // Reads "…example.test" where the direction turns.
      {"http://x@\u202Etset.elpmaxe/", "U+202E"},
      {"http://x@%E2%80%AEtset.elpmaxe/", "U+202E"},
      {"http://\u2067example.test\u2069/", "U+2067"},
      {"http://exa\u200Emple.test/", "U+200E"},
      {"http://exa\u00ADmple.test/", "U+00AD"},  // a soft hyphen, which the resolver drops
      {"http://exa\u200Bmple.test/", "U+200B"},
      {"http://exa\uFEFFmple.test/", "U+FEFF"},
      {"http://a\u3000b.test/", "U+3000"},
      {"http://\u115Fexample.test/", "U+115F"},
      {"http://e\uFE0Fxample.test/", "U+FE0F"},
      {"http://a\U000E0041.test/", "U+E0041"},
      {"http://a\u0085b.test/", "U+0085"},
      {"http://a\uFFFDb.test/", nullptr},
      {"http://a\u0378b.test/", nullptr},  // unassigned
  };
  for (const auto& row : table) {
    const browser::Address read = browser::ReadAddress(row.typed);
    ASSERT_EQ(read.kind, browser::Address::Kind::Invalid) << row.typed;
    EXPECT_FALSE(read.login.has_value()) << row.typed;
    if (row.character)
      EXPECT_NE(read.reason.find(std::string("(") + row.character + ")"), std::string::npos)
          << read.reason;
    else
      EXPECT_NE(read.reason.find("cannot be written in ASCII"), std::string::npos) << read.reason;
    // The person's text in the sentence turns nothing around it.
    EXPECT_EQ(read.reason.find("\u202E"), std::string::npos) << read.reason;
    EXPECT_EQ(read.reason.find("\u2067"), std::string::npos) << read.reason;
  }
  // What other scripts write is no disguise.
  for (const char* typed : {"http://példa.hu/", "http://пример.test/", "http://例え.テスト/",
                            "http://\u0663\u0031a.test/"})
    EXPECT_EQ(browser::ReadAddress(typed).kind, browser::Address::Kind::Url) << typed;

  const std::pair<const char*, const char*> shown[] = {
      {"http://példa.hu/ő", "http://xn--plda-bpa.hu/%C5%91"},
      {"http://xn--plda-bpa.hu/", "http://xn--plda-bpa.hu/"},
      {"https://example.test:8080/a?b#c", "https://example.test:8080/a?b#c"},
      // No ASCII form: escaped, never drawn as it reads.
      {"http://\u202Etset.elpmaxe/", "http://%E2%80%AEtset.elpmaxe/"},
      {"not an address", "not an address"},
  };
  for (const auto& [uri, ascii] : shown) EXPECT_EQ(browser::ShownAddress(uri), ascii) << uri;
}

// Text from outside in a box or a line: short enough to read, and nothing in
// it turns or breaks the sentence it stands in.
TEST(TextRules, OutsideTextIsIsolatedAndShortened) {
  const std::string fsi = "\u2068", pdi = "\u2069";
  const std::pair<std::string, std::string> table[] = {
      {"", ""},
      {"plain.txt", "plain.txt"},
      {"\u05E9\u05DC\u05D5\u05DD.txt", "\u05E9\u05DC\u05D5\u05DD.txt"},
      // Its own embeddings, overrides and isolates could outlast or close the isolate.
      {"a\u202Etxt.exe", "a\uFFFDtxt.exe"},
      {"a\u2067b", "a\uFFFDb"},
      {"a\u2069b", "a\uFFFDb"},
      {"two\nlines\tand\u2028more", "two\uFFFDlines\uFFFDand\uFFFDmore"},
      {std::string("bad\xFF"), "bad\uFFFD"},
      {std::string(100, 'x'), std::string(100, 'x')},
      {std::string(101, 'x'), std::string(66, 'x') + "…" + std::string(33, 'x')},
      {std::string(300, 'a') + "ő" + std::string(40, 'b'),
       std::string(66, 'a') + "…" + std::string(33, 'b')},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(browser::Isolated(in), fsi + out + pdi) << in;
  // Characters, not bytes, count; a megabyte costs no more than its ends.
  EXPECT_EQ(browser::Isolated("ééééé", 4), fsi + "éé…é" + pdi);
  EXPECT_EQ(browser::Isolated(std::string(1 << 20, 'x')).size(), 100 + 2 + 3 + 3);
}

}  // namespace
