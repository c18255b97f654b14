// How the component reads a typed address, as a browser's address bar does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace browser {

struct Address {
  enum class Kind { Empty, Url, Invalid };
  // A user name or password in the address: what the site would be sent.
  struct Login {
    std::string user;  // as the site gets it; may be empty when only a password is given
    std::string host;  // the real host, in ASCII form
  };
  Kind kind = Kind::Empty;
  std::string url;             // Kind::Url: what the engine is asked to load
  std::string reason;          // Kind::Invalid: why no address can be made of the text
  std::optional<Login> login;  // Kind::Url: set when the address carries a login
};

// `text` is UTF-8 as typed.
Address ReadAddress(std::string_view text);

// An address as the pane shows it to the person: its host in ASCII form, so a
// look-alike letter cannot pass for another. Text that is no address stays.
std::string ShownAddress(std::string_view uri);

// The host of an address as a person reads it, with the port where the address
// names one; the address itself where it has no host.
std::string HostOf(std::string_view uri);
// The port an address names; -1 where it names none.
int PortOf(std::string_view uri);
// An address of a site, over the network: http or https.
bool IsWeb(std::string_view uri);

// HTTPS first: for text typed without a scheme and read as `read`, the https
// address to try before `read.url`; empty where the address goes as typed (a
// scheme was typed, or the host is this machine or a single-label name).
std::string HttpsFirst(std::string_view typed, const Address& read);

}  // namespace browser
