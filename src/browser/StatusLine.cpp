/*
 * Keeps three texts and shows one: Refresh prefers the hovered link, then the timed message, then
 * the place. Each setter stores its text and refreshes, except Committed, which first waits on a
 * timer.
 */
#include "browser/StatusLine.h"

#include <glib/gi18n.h>

#include "browser/OutsideText.h"

namespace browser {

namespace {

constexpr unsigned kMessageSeconds = 4;

}  // namespace

StatusLine::StatusLine() {
  get_style_context()->add_class("pane-status");
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_END);
  set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  set_single_line_mode(true);
  set_xalign(0);
  // Keeps a parent's show_all from showing the line while it is empty.
  set_no_show_all();
}

StatusLine::~StatusLine() {
  // Both timers' callbacks use `this`, so neither may outlive the line.
  expiry_.disconnect();
  pending_.disconnect();
}

// A link may be a megabyte long: the line lays out no more than a person reads.
void StatusLine::Hover(const std::string& target) {
  // Isolated adds its marks even to an empty text, which Refresh would then take for a hovered
  // link.
  hovered_ = target.empty() ? target : Isolated(target);
  Refresh();
}

void StatusLine::Committed(const browser::Committed& page) {
  const char* how = page.security == Security::Verified   ? _("verified connection")
                    : page.security == Security::Insecure ? _("not secure")
                    : page.security == Security::Own      ? _("this browser's own page")
                                                          : nullptr;
  const std::string uri = Isolated(page.uri);
  pending_.disconnect();
  pending_ = Glib::signal_timeout().connect(
      [this, text = how ? uri + " \u2014 " + how : uri] {
        Show(text);
        return false;
      },
      kOverlaySettleMs);
}

// A notice says more than the page that came before it.
void StatusLine::Notice(const std::string& text) {
  // A page still waiting would otherwise replace the notice moments later.
  pending_.disconnect();
  Show(text);
}

void StatusLine::Place(const std::string& page) {
  if (page == place_) return;
  place_ = page;
  Refresh();
}

void StatusLine::Show(const std::string& text) {
  message_ = text;
  // Otherwise a message shown 3 seconds after another would be cleared by the older timer after
  // about one.
  expiry_.disconnect();
  expiry_ = Glib::signal_timeout().connect_seconds(
      [this] {
        message_.clear();
        Refresh();
        return false;
      },
      kMessageSeconds);
  Refresh();
}

void StatusLine::Refresh() {
  const std::string& line = !hovered_.empty() ? hovered_ : !message_.empty() ? message_ : place_;
  set_text(line);
  set_visible(!line.empty());
}

}  // namespace browser
