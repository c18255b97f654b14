#include "browser/StatusLine.h"

#include <glib/gi18n.h>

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
  set_no_show_all();
}

StatusLine::~StatusLine() {
  expiry_.disconnect();
  pending_.disconnect();
}

void StatusLine::Hover(const std::string& target) {
  hovered_ = target;
  Refresh();
}

void StatusLine::Committed(const browser::Committed& page) {
  const char* how = page.security == Security::Verified   ? _("verified connection")
                    : page.security == Security::Insecure ? _("not secure")
                                                          : nullptr;
  pending_.disconnect();
  pending_ = Glib::signal_timeout().connect(
      [this, text = how ? page.uri + " \u2014 " + how : page.uri] {
        Show(text);
        return false;
      },
      kOverlaySettleMs);
}

// A notice says more than the page that came before it.
void StatusLine::Notice(const std::string& text) {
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
